// How often a page may open the print dialog by script. As in browsers, a
// page whose print dialogs the user keeps cancelling is made to wait longer
// each time before the next one (2 s three times, then 4, 8, 16 and at most
// 32 s), so that one that prints in a loop cannot lock the user out; a
// dialog the user printed from ends the waiting.
#pragma once

#include <chrono>

namespace shell {

class PrintThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Whether a page's print call at now may open the dialog.
    bool allows(Clock::time_point now) const { return now >= quiet_until_; }
    // A dialog a page opened was closed at now, printing or not.
    void closed(bool printed, Clock::time_point now);

private:
    unsigned cancelled_ = 0;
    Clock::time_point quiet_until_{};
};

}  // namespace shell
