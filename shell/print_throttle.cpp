/*
 * Counts dialogs closed without printing and sets when the next print call may open another.
 */
#include "print_throttle.h"

#include <algorithm>

namespace shell {

void PrintThrottle::closed(bool printed, Clock::time_point now) {
    if (printed) {
        cancelled_ = 0;
        quiet_until_ = {};
        return;
    }
    ++cancelled_;
    // The fourth cancel gives shift 1 and 4 s; the seventh and later give 32 s.
    unsigned shift = std::min(cancelled_ > 3 ? cancelled_ - 3 : 0u, 4u);
    quiet_until_ = now + std::chrono::seconds(2 << shift);
}

}  // namespace shell
