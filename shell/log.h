// The user's log: a small file of what the app did and what went wrong, for a
// user to send with a report. Start-up steps, load failures with the engine's
// reason, hand-overs and the errors the app otherwise goes past in silence;
// never page content, notification texts, download names, addresses beyond
// their scheme and host, or the user's home folder.
//
// Lines are handed to a writer thread of the log's own, so a caller (the UI
// thread, mostly) never waits for the disk, and a disk that hangs holds up
// only the log. Nothing is synced: the writer hands each line to the system
// as soon as it has it, so a crash of the app loses at most the lines of its
// last moment; a crash of the system may lose what it had not yet written.
// The log is two files, the current one and the one before, together under
// 1 MB. A log that cannot be opened is dropped without a word; the app
// runs the same without it.
//
// No GUI toolkit here or in the platform halves (shell/win32/log.cpp,
// shell/gtk/log.cpp): a program that only hands over to a running copy may
// link the Shell's core and start fast.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "file.h"
#include "path.h"

namespace shell {

// An address as the log may show it: the scheme and the host, nothing of the
// user, port, path, query or fragment ("https://app.tavolin.com"); the scheme
// alone for an address without a host ("mailto:", "file:", "about:"); and
// "(not an address)" for text that does not parse. A host is the most the
// log ever shows of where the user went.
std::string log_address(std::string_view url);

// text with every copy of address in it as log_address shows it: for an
// error text that quotes the address it was about, which may be one that
// log_text would not know for one (a mail address with blanks in its query).
std::string hide_address(std::string_view text, std::string_view address);

// A line as it is written: every address in it as log_address shows it (an
// error text may quote one), the home folder as "~", control characters as
// spaces, and at most about a kilobyte.
std::string log_text(std::string_view text, std::string_view home);

// The log's machinery. The app has one (below); tests make their own.
class Log {
public:
    static constexpr uint64_t kFileLimit = 480 * 1024;
    struct Options {
        // Each of the two files stays at or under this.
        uint64_t file_limit = kFileLimit;
        // What waits for the writer (before the log is started, or while the
        // disk is slow); more is counted and dropped.
        size_t pending_limit = 256 * 1024;
        // Shown as "~" (the platform's home folder when unset).
        std::optional<std::string> home;
    };

    explicit Log(Options options);
    Log() : Log(Options{}) {}
    // Writes what is pending (waiting a moment at most) and stops the writer.
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // From any thread: stamps the line with the time and queues it.
    void add(std::string_view text);
    // Once: starts the writer on folder ("tavolin.log" and "tavolin.log.1"
    // there). Lines added before are written first. Nothing happens on the
    // caller's thread but the thread's start.
    void start(const Path& folder);
    // Waits until what was added before the call is written (or dropped),
    // at most limit. Whether it was.
    bool flush(std::chrono::milliseconds limit);

private:
    struct Entry {
        std::chrono::system_clock::time_point wall;
        std::chrono::steady_clock::time_point since;
        std::string text;
    };

    void write_loop();
    bool write(std::deque<Entry>& batch, uint64_t dropped);
    std::string format(const Entry& entry) const;
    bool open_file();
    bool rotate();

    Options options_;
    std::chrono::steady_clock::time_point started_;

    std::mutex lock_;
    std::condition_variable wake_;     // the writer: lines to write, or stop
    std::condition_variable written_;  // flush: lines handled
    std::deque<Entry> pending_;
    size_t pending_bytes_ = 0;
    uint64_t added_ = 0;    // lines ever added
    uint64_t handled_ = 0;  // of those, written or dropped
    uint64_t dropped_ = 0;  // dropped and not yet told
    bool running_ = false;
    bool stopping_ = false;
    bool off_ = false;  // cannot be written: lines are dropped at once

    // The writer's own.
    Path folder_;
    AppendFile file_;
    std::thread writer_;
};

// The app's log. It keeps what it is told until start_log, so that a copy
// that only hands over to a running one leaves no trace.
Log& app_log();

// Adds one line to the app's log, from any thread. The parts are joined as
// they are; addresses in them are cut down to scheme and host anyway.
template <class... Parts>
void log(const Parts&... parts) {
    std::string line;
    (line.append(std::string_view(parts)), ...);
    app_log().add(line);
}

// Where the app's log goes, in the application's state folder (from
// Folder::State); its writer starts.
void start_log(const Path& app_state_folder);
// Before the process ends: what is still pending, waiting a second at most.
void flush_log();

// ---- The platform halves (shell/win32/log.cpp, shell/gtk/log.cpp) ----------

// The log's folder within the application's state folder.
Path log_folder(const Path& app_state_folder);
// How long the process has been running (zero when the system cannot say).
std::chrono::nanoseconds process_age();
// The system, as the log's first line of each run names it ("Linux 6.1.0
// x86_64", "Windows 10.0.19045").
std::string system_name();
// The process id.
uint64_t process_id();
// The user's home folder as text, for log_text to hide; empty when unknown.
std::string home_folder_text();

}  // namespace shell
