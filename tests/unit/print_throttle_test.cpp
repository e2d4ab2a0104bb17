// A page's print calls after the user cancelled its dialogs.
#include <gtest/gtest.h>

#include "shell/print_throttle.h"

namespace {

using shell::PrintThrottle;
using namespace std::chrono_literals;

TEST(PrintThrottle, EachCancelMakesThePageWaitLongerUpTo32Seconds) {
    PrintThrottle throttle;
    auto now = PrintThrottle::Clock::now();
    EXPECT_TRUE(throttle.allows(now));
    // The first three cancels each cost 2s, later ones double up to 32s, and a 10s pause between
    // rounds does not reset the count.
    for (auto wait : {2s, 2s, 2s, 4s, 8s, 16s, 32s, 32s, 32s}) {
        throttle.closed(false, now);
        EXPECT_FALSE(throttle.allows(now));
        // A wait is measured from the cancel: at 1ms short of it printing is refused, and at the
        // full wait it is allowed.
        EXPECT_FALSE(throttle.allows(now + wait - 1ms)) << wait.count();
        EXPECT_TRUE(throttle.allows(now + wait)) << wait.count();
        now += wait + 10s;
    }
}

TEST(PrintThrottle, PrintingEndsTheWaiting) {
    PrintThrottle throttle;
    auto now = PrintThrottle::Clock::now();
    for (int i = 0; i < 5; ++i) throttle.closed(false, now);
    // A completed print clears the backoff, so the next cancel costs 2s again: refused 1s after it
    // at now+3s and allowed at now+4s.
    throttle.closed(true, now + 1s);
    EXPECT_TRUE(throttle.allows(now + 1s));
    throttle.closed(false, now + 2s);
    EXPECT_FALSE(throttle.allows(now + 3s));
    EXPECT_TRUE(throttle.allows(now + 4s));
}

}  // namespace
