// Single instance: the names, the relay payload and the hand-over decisions,
// written once over a small transport (a mutex and a relay window on
// Windows, a lock file and a Unix socket on Linux).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services.h"

namespace tavolin::services::relay {

// dwData of the relay message: fields separated by 0x00 (what we send), or by
// "|" with the payload ending at the first 0x00 (accepted from others).
inline constexpr uint64_t kNulSeparated = 1543;
inline constexpr uint64_t kBarSeparated = 1542;
// Not a payload code: the transport's way of passing on a request to quit
// (the uninstaller's), which arrives apart from the payload messages.
inline constexpr uint64_t kQuitRequest = ~uint64_t(0);

inline constexpr int kSearchAttempts = 40;
inline constexpr std::chrono::milliseconds kSearchPause{25};
inline constexpr std::chrono::milliseconds kSendTimeout{10000};

struct Names {
    std::string mutex;         // identifier + "-sim"
    std::string window_class;  // identifier + "-sic"
    std::string window_name;   // identifier + "-siw"
    std::string quit_message;  // identifier + "-quit", the uninstaller's request
};
Names names(std::string_view identifier);

// The working directory, then 0x00 and each argument; invalid UTF-8 becomes
// U+FFFD, no terminating NUL.
std::string encode(std::string_view cwd, const std::vector<std::string>& args);

struct Delivery {
    std::string cwd;
    std::vector<std::string> args;
};
// Nothing for a code that is not ours to read.
std::optional<Delivery> decode(uint64_t code, std::string_view bytes);

// A Windows command line split as the C runtime does: argument 0 up to the
// first unquoted blank, quotes only grouping; then the backslash and quote
// rules for every later argument.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// What the single-instance service needs of the platform.
class RelayTransport {
public:
    enum class Claim { First, Second };
    // Runs on the UI thread for each message the relay receives.
    using Receiver = std::function<void(uint64_t code, std::string_view bytes)>;

    virtual ~RelayTransport() = default;

    // Takes the instance lock; Second when another copy holds it. A lock that
    // cannot be made at all counts as First.
    virtual Claim claim(const Names& names) = 0;

    // First copy: starts answering later copies, on the calling thread's loop.
    virtual shell::Status listen(const Names& names, Receiver receiver) = 0;
    // First copy, orderly exit: the lock released and closed, then the relay
    // endpoint closed.
    virtual void release() = 0;

    // Second copy: one attempt at finding the running copy's relay.
    virtual bool find(const Names& names) = 0;
    virtual void pause(std::chrono::milliseconds time) = 0;
    // Lets the running copy bring its window to the front.
    virtual void allow_foreground() = 0;
    virtual std::string current_directory() = 0;
    // This process's arguments, argument 0 first, as UTF-8.
    virtual std::vector<std::string> arguments() = 0;
    // Sends and waits at most kSendTimeout for the answer; the outcome does
    // not matter to the sender.
    virtual void send(uint64_t code, std::string_view payload) = 0;
};

// Defined once per backend, and by the unit tests.
std::unique_ptr<RelayTransport> make_relay_transport();

// A later copy's part: finds the running copy (searching for about a second
// while it may still be starting) and sends it this process's working
// directory and arguments; nothing is sent when it is not found.
void hand_over(RelayTransport& transport, const Names& names);
// The check a program may make before it loads anything else: true when
// another copy holds the lock and has been handed this one's arguments (end
// with end_second_copy), false when this may be the first copy. The lock is
// not kept: the service takes it for good, and of two first copies that
// passed here at once, one still hands over there.
bool handed_over(std::string_view identifier);
// How a later copy ends, once its transport is closed: exit status 0, the
// standard streams flushed, nothing else run.
[[noreturn]] void end_second_copy();

// The service with its transport and its way out of the process given, for
// tests; end_process must not return in a real program.
std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback callback,
                                                std::function<std::unique_ptr<RelayTransport>()> transport,
                                                std::function<void()> end_process);

}  // namespace tavolin::services::relay
