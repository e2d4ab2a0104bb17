// When a page of the service cannot be reached: our own page in place of the
// engine's error, and retries until the address loads again. Each backend
// decides which engine errors are network failures and drives a Recovery for
// its web view; the page, the schedule and the state are here, once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The wait before the next try after `failures` failed ones in a row (1 for
// the first): 3 s, doubling up to a minute; a hidden window always waits the
// minute. spread, in [0, 1), moves it by up to 10 % either way, so that the
// copies of many users who lost the service together do not come back in step.
std::chrono::milliseconds retry_delay(unsigned failures, bool hidden, double spread);

// Our page for a load of url that failed for reason: the product name and
// icon, "<product> can't reach <host>", the reason in small type and a "Try
// again" link to url. It runs no script and loads nothing.
std::string unreachable_page(std::string_view product, std::string_view url, std::string_view reason);

// The line told when an outage begins: "<product> can't reach <host>: <reason>".
std::string unreachable_line(std::string_view product, std::string_view url, std::string_view reason);

// The reason given when a retry was sent to another site (a captive portal,
// say): it is refused without being handed to the browser.
inline constexpr const char* kRetryLeftTheService = "Redirected to another site";

// One web view's outage, on the UI thread. It shows the page, tells the line
// once, and keeps one timer: the next retry, or while a retry is under way the
// limit after which it counts as failed.
class Recovery {
public:
    using Clock = std::chrono::steady_clock;
    // What the backend does for it.
    struct Port {
        std::function<void(const std::string& html)> show_page;  // in place of the failed load
        std::function<void(const std::string& url)> load;        // a retry
        std::function<void(std::chrono::milliseconds)> set_timer;  // replaces the one set before
        std::function<void()> cancel_timer;
        std::function<bool()> visible;  // whether the window is on screen
        std::function<void(const std::string& line)> tell = nullptr;  // the standard error stream when unset
    };

    Recovery(std::string product, Port port, std::function<Clock::time_point()> now = Clock::now,
             std::function<double()> spread = nullptr);

    // A main-frame load of url ended in a network failure; retry: it was a
    // load of the outage's own address (its redirects may have led elsewhere),
    // which keeps that address.
    void failed(const std::string& url, const std::string& reason, bool retry);
    // A load of the outage's address began (ours, or the user's link).
    void started();
    // A document other than our page committed: the outage is over.
    void loaded();
    // The retry was answered, but not with a page (a download): no more
    // retries by themselves, the page and its "Try again" stay.
    void settled();
    // The timer went off.
    void on_timer();
    // The user asked (reload keys): a retry at once, the back-off anew.
    void retry();
    // The window came on screen or the network came back: a retry at once
    // unless one is under way or began within the last second; the back-off
    // anew.
    void nudge();

    // Whether our page stands for a failed address (from the first failure
    // until a document commits).
    bool active() const { return !url_.empty(); }
    const std::string& url() const { return url_; }

private:
    void attempt();

    std::string product_;
    Port port_;
    std::function<Clock::time_point()> now_;
    std::function<double()> spread_;
    std::string url_;
    unsigned failures_ = 0;
    bool in_flight_ = false;
    bool settled_ = false;
    bool told_ = false;
    std::optional<Clock::time_point> last_attempt_;
};

}  // namespace shell
