// The unreachable-service page, its line and the retries' schedule and state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/unreachable.h"

namespace {

using namespace std::chrono_literals;
using shell::Recovery;
using shell::retry_delay;
using std::chrono::milliseconds;

TEST(RetryDelay, DoublesFromThreeSecondsToAMinuteAndAHiddenWindowWaitsTheMinute) {
    const long visible[] = {3000, 3000, 6000, 12000, 24000, 48000, 60000, 60000, 60000};
    for (unsigned failures = 0; failures < std::size(visible); ++failures) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(retry_delay(failures, false, 0.5).count(), visible[failures]);
        EXPECT_EQ(retry_delay(failures, true, 0.5).count(), 60000);
    }
    // Even a huge failure count stays at the cap, so the doubling cannot overflow the delay.
    EXPECT_EQ(retry_delay(1000000, false, 0.5).count(), 60000);
    // Spread by up to a tenth either way, and never past it.
    EXPECT_EQ(retry_delay(1, false, 0.0).count(), 2700);
    EXPECT_EQ(retry_delay(1, false, 0.999).count(), 3299);
    EXPECT_EQ(retry_delay(1, false, 7.0).count(), 3299);
    EXPECT_EQ(retry_delay(1, false, -1.0).count(), 2700);
}

TEST(UnreachablePage, NamesTheHostTheReasonAndRetriesTheAddressWithNoScript) {
    // The host in the heading comes from the URL. The URL is HTML-escaped in the link (& becomes
    // &amp;, " becomes &quot;), and the reason is escaped with its newline turned into a space.
    std::string page = shell::unreachable_page("Tavolin", "https://app.tavolin.com/a?b=1&c=\"2\"",
                                               "Error resolving <app>:\nName or service not known");
    EXPECT_NE(page.find("<title>Tavolin</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Tavolin can't reach app.tavolin.com</h1>"), std::string::npos);
    EXPECT_NE(page.find("href=\"https://app.tavolin.com/a?b=1&amp;c=&quot;2&quot;\" autofocus>Try again</a>"),
              std::string::npos);
    EXPECT_NE(page.find("Error resolving &lt;app&gt;: Name or service not known"), std::string::npos);
    // The icon, inline; nothing left to fill, nothing to run or fetch.
    EXPECT_NE(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    for (const char* left : {"{{product}}", "{{host}}", "{{url}}", "{{reason}}", "{{icon}}", "<script", "src="})
        EXPECT_EQ(page.find(left), std::string::npos) << left;
    // The content policy allows nothing but inline styles, which fits a page with no script and no
    // fetched resources.
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
    // A value that looks like a field is not filled in again.
    std::string odd = shell::unreachable_page("Tavolin", "https://app.tavolin.com/", "{{url}}");
    EXPECT_NE(odd.find("<p class=\"reason\">{{url}}</p>"), std::string::npos);
}

TEST(UnreachableLine, IsOnePlainLine) {
    // The format is product, "can't reach", host, then ": " and the reason. The reason is trimmed
    // and each CR, LF or tab inside it becomes a space, so "\r\n" becomes two spaces; an empty
    // reason drops the colon as well.
    EXPECT_EQ(shell::unreachable_line("Tavolin", "https://app.tavolin.com/x", "Connection refused"),
              "Tavolin can't reach app.tavolin.com: Connection refused");
    EXPECT_EQ(shell::unreachable_line("Tavolin", "https://www.tavolin.com/", " first\r\nsecond\t "),
              "Tavolin can't reach www.tavolin.com: first  second");
    EXPECT_EQ(shell::unreachable_line("Tavolin", "https://tavolin.com/", ""), "Tavolin can't reach tavolin.com");
    // A reason longer than 300 bytes is cut to 300 and "..." is added; here the cut falls among
    // the x's, so the é is left out.
    std::string line = shell::unreachable_line("Tavolin", "https://app.tavolin.com/", std::string(400, 'x') + "é");
    EXPECT_EQ(line.size(), std::string("Tavolin can't reach app.tavolin.com: ").size() + 300 + 3);
    EXPECT_EQ(line.substr(line.size() - 3), "...");
}

// A backend that writes down what it is asked, with a clock of its own.
struct Rig {
    // calls logs the port's actions in order; told collects the lines reported to the user.
    std::vector<std::string> calls;
    std::vector<std::string> told;
    // A clock under the test's control that starts at one hour, so stepping it forward with now +=
    // is enough.
    Recovery::Clock::time_point now{std::chrono::hours(1)};
    bool visible = true;
    // In the port, the page action logs only the reason text; the others log "load", "timer", "no
    // timer", return visible and collect told lines. The jitter source is fixed at 0.5, so every
    // delay matches the table with no spread.
    Recovery recovery{"Tavolin",
                      Recovery::Port{
                          [this](const std::string& html) {
                              auto at = html.find("<p class=\"reason\">");
                              // 18 is the length of `<p class="reason">`, so the text up to the
                              // next '<' is the reason.
                              calls.push_back("page " + html.substr(at + 18, html.find('<', at + 18) - at - 18));
                          },
                          [this](const std::string& url) { calls.push_back("load " + url); },
                          [this](milliseconds delay) { calls.push_back("timer " + std::to_string(delay.count())); },
                          [this] { calls.push_back("no timer"); },
                          [this] { return visible; },
                          [this](const std::string& line) { told.push_back(line); },
                      },
                      [this] { return now; }, [] { return 0.5; }};

    // Returns the actions logged since the last take and clears the log, so each check sees only
    // the newest step.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;
const std::string kApp = "https://app.tavolin.com/";

// A first failure shows the page, tells the user once and arms 3000. Each on_timer arms the 90000
// limit before loading; started() arms it again. Each failed retry shows the page and arms the
// next doubled delay, up to the 60000 cap. loaded() ends recovery and cancels the timer.
TEST(Recovery, ShowsThePageTellsOnceAndRetriesWithBackOffUntilTheAddressLoads) {
    Rig rig;
    EXPECT_FALSE(rig.recovery.active());
    rig.recovery.failed(kApp + "inbox", "Connection refused", false);
    EXPECT_TRUE(rig.recovery.active());
    EXPECT_EQ(rig.recovery.url(), kApp + "inbox");
    EXPECT_EQ(rig.take(), (Calls{"page Connection refused", "timer 3000"}));
    for (long delay : {6000, 12000, 24000, 48000, 60000, 60000}) {
        rig.recovery.on_timer();
        // While the retry is under way, the timer is its time limit.
        EXPECT_EQ(rig.take(), (Calls{"timer 90000", "load " + kApp + "inbox"}));
        rig.recovery.started();  // the backend sees the load begin
        EXPECT_EQ(rig.take(), Calls{"timer 90000"});
        rig.recovery.failed(kApp + "inbox", "Name or service not known", true);
        EXPECT_EQ(rig.take(), (Calls{"page Name or service not known", "timer " + std::to_string(delay)}));
    }
    EXPECT_EQ(rig.told, (std::vector<std::string>{"Tavolin can't reach app.tavolin.com: Connection refused"}));

    rig.recovery.on_timer();
    rig.take();
    rig.recovery.loaded();
    EXPECT_FALSE(rig.recovery.active());
    EXPECT_EQ(rig.take(), Calls{"no timer"});
    // A later outage is told again, and starts the schedule anew.
    rig.recovery.failed(kApp, "Connection reset", false);
    EXPECT_EQ(rig.take(), (Calls{"page Connection reset", "timer 3000"}));
    EXPECT_EQ(rig.told.size(), 2u);
}

// A failure marked as coming from a retry keeps the retry's address even when a redirect failed
// elsewhere; a failure not marked so replaces the address.
TEST(Recovery, ARetryKeepsItsAddressWhereverItsRedirectsFailed) {
    Rig rig;
    rig.recovery.failed(kApp, "Connection refused", false);
    rig.recovery.on_timer();
    rig.recovery.failed(kApp + "login", "Connection refused", true);
    EXPECT_EQ(rig.recovery.url(), kApp);
    // Another address failing on its own (back in history, say) takes over.
    rig.recovery.failed(kApp + "elsewhere", "Connection refused", false);
    EXPECT_EQ(rig.recovery.url(), kApp + "elsewhere");
}

TEST(Recovery, AHiddenWindowWaitsTheLongestAndARetryTheEngineLostCountsAsFailed) {
    Rig rig;
    rig.visible = false;
    rig.recovery.failed(kApp, "Connection refused", false);
    // While hidden, the first wait is 60000 instead of 3000.
    EXPECT_EQ(rig.take(), (Calls{"page Connection refused", "timer 60000"}));
    rig.visible = true;
    rig.recovery.on_timer();
    rig.take();
    // on_timer while a retry is pending means the limit passed. It counts as a failure and starts
    // a new retry, so the next failure is the third and waits 12000 rather than 6000.
    rig.recovery.on_timer();  // the limit passed with no word from the engine
    EXPECT_EQ(rig.take(), (Calls{"timer 90000", "load " + kApp}));
    rig.recovery.failed(kApp, "Timed out", true);
    EXPECT_EQ(rig.take(), (Calls{"page Timed out", "timer 12000"}));
}

TEST(Recovery, TheUserRetriesAtOnceTheWindowAndTheNetworkAtMostOnceASecond) {
    Rig rig;
    // With no outage, nudge and retry do nothing.
    rig.recovery.nudge();
    rig.recovery.retry();
    EXPECT_EQ(rig.take(), Calls{});  // no outage, nothing to do

    rig.recovery.failed(kApp, "Connection refused", false);
    rig.recovery.on_timer();
    rig.recovery.failed(kApp, "Connection refused", true);
    rig.take();
    rig.now += 500ms;
    // Too soon after the last try: put off to a second after it.
    rig.recovery.nudge();
    EXPECT_EQ(rig.take(), Calls{"timer 500"});
    rig.now += 500ms;
    rig.recovery.nudge();
    EXPECT_EQ(rig.take(), (Calls{"timer 90000", "load " + kApp}));
    // Under way: the window and the network wait for its outcome, the user does not.
    rig.recovery.nudge();
    EXPECT_EQ(rig.take(), Calls{});
    // retry does not wait for the pending retry: it starts a new load and limit at once.
    rig.recovery.retry();
    EXPECT_EQ(rig.take(), (Calls{"timer 90000", "load " + kApp}));
    // Either way the back-off starts anew.
    rig.recovery.failed(kApp, "Connection refused", true);
    // After a try started by nudge or retry, the next failure starts the back-off again at 3000.
    EXPECT_EQ(rig.take(), (Calls{"page Connection refused", "timer 3000"}));
}

TEST(Recovery, ARetryAnsweredWithADownloadStopsTheRetriesButNotTheUser) {
    Rig rig;
    rig.recovery.failed(kApp + "export.csv", "Connection refused", false);
    rig.recovery.on_timer();
    rig.take();
    // settled() cancels the timer but leaves recovery active; after it, on_timer and nudge do
    // nothing, while the user's retry still loads the same address.
    rig.recovery.settled();
    EXPECT_EQ(rig.take(), Calls{"no timer"});
    EXPECT_TRUE(rig.recovery.active());
    rig.recovery.on_timer();
    rig.now += 10s;
    rig.recovery.nudge();
    EXPECT_EQ(rig.take(), Calls{});
    rig.recovery.retry();
    EXPECT_EQ(rig.take(), (Calls{"timer 90000", "load " + kApp + "export.csv"}));
}

}  // namespace
