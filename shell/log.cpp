#include "log.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "thread.h"
#include "url.h"
#include "utf.h"

namespace shell {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr const char* kFileName = "tavolin.log";
constexpr const char* kPreviousName = "tavolin.log.1";
// Enough for any line the app writes; a longer one is cut.
constexpr size_t kLongestLine = 1000;

// Schemes whose addresses carry no "//" but may still name a person or a
// file ("mailto:someone@example.org", "file:/home/..."); any "scheme://" is
// found by its slashes.
constexpr std::string_view kBareSchemes[] = {"mailto", "tel", "sms", "file", "data", "blob", "javascript", "about"};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool is_path_char(char c) { return is_scheme_char(c) || c == '_'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Where an address that starts at `at` ends: at blank space, a quotation
// mark or an angle bracket (as texts quote addresses), or the end.
size_t address_end(std::string_view text, size_t at) {
    static constexpr std::string_view kCurlyQuotes[] = {"\u201C", "\u201D", "\u2018", "\u2019", "\u00AB", "\u00BB"};
    for (size_t i = at; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') return i;
        for (std::string_view quote : kCurlyQuotes)
            if (text.substr(i, quote.size()) == quote) return i;
    }
    return text.size();
}

// The length of the scheme and colon of an address starting at `at`, or 0.
size_t address_scheme(std::string_view text, size_t at) {
    if (!is_ascii_alpha(text[at]) || (at > 0 && is_scheme_char(text[at - 1]))) return 0;
    size_t end = at;
    while (end < text.size() && is_scheme_char(text[end])) ++end;
    if (end >= text.size() || text[end] != ':') return 0;
    std::string_view scheme = text.substr(at, end - at);
    if (text.substr(end, 3) == "://") return end - at + 1;
    for (std::string_view bare : kBareSchemes)
        if (same_text(scheme, bare)) return end - at + 1;
    return 0;
}

std::string hide_addresses(std::string_view text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t scheme = address_scheme(text, at);
        if (scheme == 0) {
            out += text[at++];
            continue;
        }
        size_t end = address_end(text, at + scheme);
        // Punctuation after an address belongs to the sentence.
        while (end > at + scheme && std::string_view(".,:;!?)]}").find(text[end - 1]) != std::string_view::npos) --end;
        out += log_address(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string hide_home(std::string_view text, std::string_view home) {
    while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
    // A home of "/" (or none) is no name to hide.
    if (home.size() < 2) return std::string(text);
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t found = text.find(home, at);
        if (found == std::string_view::npos) break;
        size_t after = found + home.size();
        // "/home/al" is no part of "/home/alice".
        bool whole = after == text.size() || !is_path_char(text[after]);
        out.append(text.substr(at, found - at));
        out += whole ? std::string_view("~") : home;
        at = after;
    }
    out.append(text.substr(at));
    return out;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_date(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned doe = unsigned(days - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int64_t(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string log_address(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) return "(not an address)";
    if (parsed->host && !parsed->host->empty()) return parsed->scheme + "://" + *parsed->host;
    return parsed->scheme + ":";
}

std::string hide_address(std::string_view text, std::string_view address) {
    if (address.empty()) return std::string(text);
    std::string shown = log_address(address), out;
    size_t at = 0;
    for (size_t found; (found = text.find(address, at)) != std::string_view::npos; at = found + address.size())
        out.append(text.substr(at, found - at)).append(shown);
    return out.append(text.substr(at));
}

std::string log_text(std::string_view text, std::string_view home) {
    // Addresses first: one that holds the home folder ("file:///home/...")
    // goes whole.
    std::string line = hide_home(hide_addresses(sanitize_utf8(text)), home);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (line.size() > kLongestLine) {
        size_t cut = kLongestLine;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}

// ---- Log --------------------------------------------------------------------

Log::Log(Options options) : options_(std::move(options)) {
    if (!options_.home) options_.home = home_folder_text();
    started_ = steady_clock::now() - duration_cast<steady_clock::duration>(process_age());
}

Log::~Log() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void Log::add(std::string_view text) {
    Entry entry{system_clock::now(), steady_clock::now(), std::string(text)};
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++added_;
        if (off_ || pending_bytes_ + entry.text.size() > options_.pending_limit) {
            if (!off_) ++dropped_;
            ++handled_;
        } else {
            pending_bytes_ += entry.text.size();
            pending_.push_back(std::move(entry));
            wake = running_;
        }
    }
    if (wake) wake_.notify_one();
}

void Log::start(const Path& folder) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (running_ || off_) return;
        running_ = true;
    }
    folder_ = folder;
    try {
        writer_ = std::thread([this] { write_loop(); });
    } catch (const std::system_error&) {
        // No thread, no log.
        std::lock_guard<std::mutex> hold(lock_);
        off_ = true;
        handled_ += pending_.size();
        pending_.clear();
    }
}

bool Log::flush(milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!running_) return off_;
    uint64_t target = added_;
    return written_.wait_for(hold, limit, [&] { return handled_ >= target || off_; });
}

void Log::write_loop() {
    set_thread_name("log");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !pending_.empty() || dropped_ != 0; });
        if (pending_.empty() && dropped_ == 0) return;  // stopping, all written
        std::deque<Entry> batch;
        batch.swap(pending_);
        pending_bytes_ = 0;
        uint64_t dropped = std::exchange(dropped_, 0);
        hold.unlock();
        bool written = write(batch, dropped);
        hold.lock();
        handled_ += batch.size();
        if (!written) {
            // The log cannot be written: from now on lines are dropped as
            // they come.
            off_ = true;
            handled_ += pending_.size();
            pending_.clear();
        }
        written_.notify_all();
        if (off_) return;
    }
}

bool Log::write(std::deque<Entry>& batch, uint64_t dropped) {
    if (!file_.is_open() && !open_file()) return false;
    std::string chunk;
    auto put = [&](const std::string& line) {
        if (file_.size() + chunk.size() + line.size() > options_.file_limit) {
            if (!chunk.empty()) (void)file_.append(chunk);
            chunk.clear();
            if (!rotate()) return false;
        }
        chunk += line;
        return true;
    };
    for (const Entry& entry : batch)
        if (!put(format(entry))) return false;
    // (The lines dropped came after those kept.)
    if (dropped != 0) {
        Entry note{system_clock::now(), steady_clock::now(),
                   std::to_string(dropped) + " lines were not logged: they came faster than they could be written"};
        if (!put(format(note))) return false;
    }
    // A full disk loses these lines, not the log.
    if (!chunk.empty()) (void)file_.append(chunk);
    return true;
}

std::string Log::format(const Entry& entry) const {
    auto since_epoch = duration_cast<milliseconds>(entry.wall.time_since_epoch()).count();
    int64_t days = since_epoch >= 0 ? since_epoch / 86400000 : (since_epoch - 86399999) / 86400000;
    int64_t in_day = since_epoch - days * 86400000;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_date(days, year, month, day);
    auto age = duration_cast<milliseconds>(entry.since - started_).count();
    if (age < 0) age = 0;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ +%lld.%03llds ", (long long)year, month,
                  day, int(in_day / 3600000), int(in_day / 60000 % 60), int(in_day / 1000 % 60), int(in_day % 1000),
                  (long long)(age / 1000), (long long)(age % 1000));
    return stamp + log_text(entry.text, *options_.home) + "\n";
}

bool Log::open_file() {
    if (!create_folders(folder_)) return false;
    auto opened = AppendFile::open(folder_ / kFileName);
    if (!opened) return false;
    file_ = std::move(opened.value());
    return true;
}

// The current file becomes the previous one (the one before that goes), and
// a new one is begun. Should that fail, the log stops rather than outgrow
// its bound.
bool Log::rotate() {
    file_.close();
    if (!rename_file(folder_ / kFileName, folder_ / kPreviousName)) return false;
    return open_file();
}

// ---- The app's log ----------------------------------------------------------

Log& app_log() {
    // Never destroyed: a thread may still log while the process ends.
    static Log* const log = std::make_unique<Log>().release();
    return *log;
}

void start_log(const Path& app_state_folder) { app_log().start(log_folder(app_state_folder)); }

void flush_log() { (void)app_log().flush(std::chrono::seconds(1)); }

}  // namespace shell
