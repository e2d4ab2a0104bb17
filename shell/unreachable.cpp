/*
 * Builds the outage page and line and runs Recovery, a per-view state machine: failed shows the
 * page, tells the line once per outage and arms a back-off timer; started swaps that timer for the
 * attempt limit; on_timer, retry and nudge start attempts; loaded ends the outage and settled
 * stops automatic retries.
 */
#include "unreachable.h"

#include <cstdio>
#include <random>
#include <utility>

#include "assets.h"
#include "log.h"
#include "url.h"

namespace embedded {
extern const uint8_t unreachable_html_br[];
extern const size_t unreachable_html_br_size;
extern const uint8_t icon_svg_br[];
extern const size_t icon_svg_br_size;
}  // namespace embedded

namespace shell {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kFirstDelay{3};
constexpr seconds kLongestDelay{60};
// An engine that has said nothing about a retry for this long has lost it.
constexpr seconds kAttemptLimit{90};
// What the network monitor and showing the window may ask for, at most.
constexpr seconds kLeastGap{1};
// Enough for any engine's reason; a page or a log line need no more.
constexpr size_t kLongestReason = 300;

// One line of plain text: control characters become spaces, the ends are
// trimmed, and a long one is cut at a character boundary.
std::string one_line(std::string_view in) {
    std::string out;
    for (char c : in) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kLongestReason) {
        size_t cut = kLongestReason;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out = out.substr(0, cut) + "...";
    }
    return out;
}

std::string escape_html(std::string_view in) {
    std::string out;
    for (char c : in) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string host_of(std::string_view url) {
    auto parsed = parse_url(url);
    // Falls back to the whole address when it does not parse or has no host, so the page and line
    // still name something.
    return parsed && parsed->host ? *parsed->host : std::string(url);
}

double random_spread() {
    static std::minstd_rand generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

milliseconds retry_delay(unsigned failures, bool hidden, double spread) {
    milliseconds delay = kLongestDelay;
    // Failures 1 to 5 give 3, 6, 12, 24 and 48 s, and 0 counts as 1; from 6 on, or when hidden, it
    // is 60 s.
    if (!hidden && failures < 6) delay = kFirstDelay * (1 << (failures ? failures - 1 : 0));
    if (delay > kLongestDelay) delay = kLongestDelay;
    // spread is clamped to [0, 0.999], so the factor runs from 0.9 to about 1.1: 12 s with spread
    // 0 becomes 10.8 s, and with 0.5 stays 12 s.
    double factor = 0.9 + 0.2 * (spread < 0 ? 0 : spread >= 1 ? 0.999 : spread);
    return milliseconds(static_cast<int64_t>(static_cast<double>(delay.count()) * factor));
}

std::string unreachable_page(std::string_view product, std::string_view url, std::string_view reason) {
    auto expand = [](const uint8_t* stored, size_t size) {
        auto plain = brotli_expand({stored, size});
        return plain ? std::string(plain->begin(), plain->end()) : std::string();
    };
    // The icon goes in unescaped, as markup; a failed expansion leaves it empty.
    const std::string icon = expand(embedded::icon_svg_br, embedded::icon_svg_br_size);
    std::string page_text = expand(embedded::unreachable_html_br, embedded::unreachable_html_br_size);
    // (Built into the program, so never damaged; should it be, the words still show.)
    if (page_text.empty()) page_text = "<!doctype html><title>{{product}}</title><p>{{product}} can't reach {{host}}.";
    const std::string values[][2] = {{"product", escape_html(product)},
                                     {"host", escape_html(host_of(url))},
                                     {"url", escape_html(url)},
                                     {"reason", escape_html(one_line(reason))},
                                     {"icon", icon}};
    // One pass over the template, so that nothing filled in is read again.
    std::string_view page = page_text;
    std::string out;
    size_t at = 0;
    // Known keys are replaced, unknown ones kept with their braces, and an unclosed "{{" ends the
    // loop with the rest copied as is; "a{{host}}b{{x}}" with host example.com gives
    // "aexample.comb{{x}}".
    while (at < page.size()) {
        size_t open = page.find("{{", at);
        size_t close = open == std::string_view::npos ? open : page.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        std::string_view key = page.substr(open + 2, close - open - 2);
        out += page.substr(at, open - at);
        const std::string* value = nullptr;
        for (const auto& [name, filled] : values)
            if (key == name) value = &filled;
        out += value ? std::string_view(*value) : page.substr(open, close + 2 - open);
        at = close + 2;
    }
    out += page.substr(at);
    return out;
}

std::string unreachable_line(std::string_view product, std::string_view url, std::string_view reason) {
    std::string line = one_line(product) + " can't reach " + one_line(host_of(url));
    std::string why = one_line(reason);
    return why.empty() ? line : line + ": " + why;
}

Recovery::Recovery(std::string product, Port port, std::function<Clock::time_point()> now,
                   std::function<double()> spread)
    : product_(std::move(product)),
      port_(std::move(port)),
      now_(std::move(now)),
      spread_(spread ? std::move(spread) : random_spread) {}

void Recovery::failed(const std::string& url, const std::string& reason, bool retry) {
    // A fresh failure, or the first of an outage, takes url; a failed retry keeps url_, so later
    // retries still load the address the outage began with.
    if (!retry || url_.empty()) url_ = url;
    // told_ stays set until loaded, so the line is told once per outage however many retries fail.
    if (!told_) {
        std::string line = unreachable_line(product_, url_, reason);
        if (port_.tell) {
            port_.tell(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
        log(line);
        told_ = true;
    }
    // Clearing in_flight_ keeps on_timer from counting this failure a second time when the
    // back-off timer fires.
    in_flight_ = false;
    settled_ = false;
    ++failures_;
    port_.show_page(unreachable_page(product_, url_, reason));
    port_.set_timer(retry_delay(failures_, !port_.visible(), spread_()));
}

void Recovery::started() {
    if (!active()) return;
    in_flight_ = true;
    settled_ = false;
    last_attempt_ = now_();
    // Replaces any back-off timer: if neither failed nor loaded arrives within 90 s, on_timer
    // counts the attempt as failed.
    port_.set_timer(kAttemptLimit);
}

void Recovery::loaded() {
    if (!active()) return;
    log(product_, " reached ", host_of(url_), " again after ", std::to_string(failures_),
        failures_ == 1 ? " failed load" : " failed loads");
    port_.cancel_timer();
    url_.clear();
    failures_ = 0;
    in_flight_ = false;
    settled_ = false;
    told_ = false;
}

void Recovery::settled() {
    if (!active()) return;
    if (!settled_) log("a retry of ", host_of(url_), " was answered with a download: no more retries by themselves");
    port_.cancel_timer();
    in_flight_ = false;
    settled_ = true;
}

void Recovery::on_timer() {
    if (!active() || settled_) return;
    // A retry the engine never finished counts as failed.
    if (in_flight_) ++failures_;
    attempt();
}

void Recovery::retry() {
    if (!active()) return;
    failures_ = 0;
    attempt();
}

void Recovery::nudge() {
    if (!active() || settled_ || in_flight_) return;
    failures_ = 0;
    auto since = last_attempt_ ? now_() - *last_attempt_ : Clock::duration::max();
    if (since < kLeastGap) {
        // Defers to the end of the gap: an attempt 400 ms ago gives a 600 ms timer, and on_timer
        // then makes the attempt.
        port_.set_timer(std::chrono::duration_cast<milliseconds>(kLeastGap - since));
        return;
    }
    attempt();
}

void Recovery::attempt() {
    // started runs before load so that, should load report a failure before returning, failed's
    // back-off timer and cleared in_flight_ stand instead of being overwritten by started.
    started();
    port_.load(url_);
}

}  // namespace shell
