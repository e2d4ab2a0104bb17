// Single instance: names, the relay payload both ways, the Windows command
// line, and the first / later copy decisions against a scripted transport.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_platform.h"
#include "fake_relay.h"
#include "shell/app_state.h"
#include "src/services/single_instance.h"

namespace {

namespace relay = tavolin::services::relay;
using Claim = relay::RelayTransport::Claim;

TEST(Relay, NamesComeFromTheIdentifier) {
    auto n = relay::names("com.tavolin.desktop");
    EXPECT_EQ(n.mutex, "com.tavolin.desktop-sim");
    EXPECT_EQ(n.window_class, "com.tavolin.desktop-sic");
    EXPECT_EQ(n.window_name, "com.tavolin.desktop-siw");
    EXPECT_EQ(n.quit_message, "com.tavolin.desktop-quit");
}

// encode writes the directory, then a NUL before each argument, so an empty list leaves the
// directory alone and an empty argument becomes two NULs in a row; {"a","","b"} after "" gives NUL
// a NUL NUL b. Invalid UTF-8, here the lone 0xFF and the cut-short three-byte sequence, comes out
// as the three bytes of U+FFFD.
TEST(Relay, PayloadIsTheDirectoryThenEachArgumentAfterANul) {
    using namespace std::string_literals;
    EXPECT_EQ(relay::encode("C:\\Work", {"C:\\Apps\\tavolin.exe", "--hidden"}),
              "C:\\Work\0C:\\Apps\\tavolin.exe\0--hidden"s);
    EXPECT_EQ(relay::encode("", {"a", "", "b"}), "\0a\0\0b"s);
    EXPECT_EQ(relay::encode("C:\\Work", {}), "C:\\Work");
    EXPECT_EQ(relay::encode("\xFF", {"a\xE2\x82"}), "\xEF\xBF\xBD\0a\xEF\xBF\xBD"s);
}

// decode takes the message code as well as the bytes, because the code picks the format; a code
// that matches neither format gives no value at all.
TEST(Relay, DecodesBothFormats) {
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    // name only labels the trace; code, bytes, cwd and args are the input and the expected result.
    struct Case {
        const char* name;
        uint64_t code;
        std::string bytes;
        std::string cwd;
        std::vector<std::string> args;
    };
    // With code 1543 the first NUL ends the directory and bars are ordinary characters, and a
    // trailing NUL adds an empty last argument. With 1542 bars separate the fields and the first
    // NUL ends the message, so "\0C:\\w|a" gives an empty directory and no arguments. Invalid
    // bytes become U+FFFD in both.
    std::vector<Case> cases{
        {"nul separated", 1543, "C:\\w\0a b\0x|y"s, "C:\\w", {"a b", "x|y"}},
        {"no separator", 1543, "C:\\w|a"s, "C:\\w|a", {}},
        {"trailing separator", 1543, "C:\\w\0a\0"s, "C:\\w", {"a", ""}},
        {"empty fields", 1543, "\0\0"s, "", {"", ""}},
        {"nothing", 1543, "", "", {}},
        {"bar separated, ends at the first nul", 1542, "C:\\w|a|b\0c|d\0"s, "C:\\w", {"a", "b"}},
        {"bar separated without nul", 1542, "C:\\w|a||"s, "C:\\w", {"a", "", ""}},
        {"bar separated, nul first", 1542, "\0C:\\w|a"s, "", {}},
        {"invalid UTF-8", 1543, "C:\\\xFF\0\xE2\x82\0\xC3"s, "C:\\" + fffd, {fffd, fffd}},
        {"invalid UTF-8 before a bar", 1542, "\xC3|\xF0\x9F|"s, fffd, {fffd, ""}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = relay::decode(c.code, c.bytes);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->cwd, c.cwd);
        EXPECT_EQ(d->args, c.args);
    }
    // 1544 and 0 match neither format, even with empty bytes.
    EXPECT_FALSE(relay::decode(1544, "C:\\w").has_value());
    EXPECT_FALSE(relay::decode(0, "").has_value());
}

// This round trip holds because NUL is the only byte the format reserves: spaces, bars, empty
// strings and multibyte characters all pass through.
TEST(Relay, WhatIsSentArrivesUnchanged) {
    std::vector<std::string> args{"C:\\Apps\\tavolin.exe", "a b", "x|y", "", "\xC3\xBCnic\xC3\xB6" "de \xE2\x9C\x93", "--hidden"};
    auto d = relay::decode(relay::kNulSeparated, relay::encode("D:\\Dossier \xC3\xA9t\xC3\xA9", args));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->cwd, "D:\\Dossier \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(d->args, args);
}

// Argument 0 and later arguments follow different rules. For later arguments, 2n backslashes
// before a quote give n backslashes and the quote then groups, while 2n+1 give n backslashes and a
// literal quote: a\\\"b gives a\"b. An empty line still gives one empty argument.
TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> args;
    };
    std::vector<Case> cases{
        {u"\"C:\\Program Files\\Tavolin\\tavolin.exe\" --hidden", {u"C:\\Program Files\\Tavolin\\tavolin.exe", u"--hidden"}},
        {u"C:\\t.exe a\tb  c ", {u"C:\\t.exe", u"a", u"b", u"c"}},
        // Argument 0: quotes only group; a backslash before a quote is a character.
        {u"\"C:\\dir\\\" x y", {u"C:\\dir\\", u"x", u"y"}},
        {u"\"C:\\dir\\\"x y", {u"C:\\dir\\x", u"y"}},
        {u"C:\\\"Program Files\"\\t.exe z", {u"C:\\Program Files\\t.exe", u"z"}},
        // Later arguments: backslashes count only before a quote.
        {u"t a\\\\b", {u"t", u"a\\\\b"}},
        {u"t a\\\"b", {u"t", u"a\"b"}},
        {u"t a\\\\\\\"b", {u"t", u"a\\\"b"}},
        {u"t \"a\\\\\" b", {u"t", u"a\\", u"b"}},
        {u"t \"a b\"c d", {u"t", u"a bc", u"d"}},
        {u"t \"\" x \"\"", {u"t", u"", u"x", u""}},
        {u"t \"a\"\"b\" c", {u"t", u"a\"b", u"c"}},
        {u"t \"open ended", {u"t", u"open ended"}},
        {u"t \\\"", {u"t", u"\""}},
        {u"t a|b \u00FCnic\u00F6de", {u"t", u"a|b", u"\u00FCnic\u00F6de"}},
        {u"t", {u"t"}},
        {u"", {u""}},
    };
    for (auto& c : cases) {
        // The trace narrows each UTF-16 unit to a char, which is only readable for ASCII; it
        // serves only as a label.
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        EXPECT_EQ(relay::split_command_line(c.line), c.args);
    }
}

// ---- The service ------------------------------------------------------------------

struct Started {
    std::unique_ptr<shell::App> app;
    // Left at its default when the build succeeds, so the tests check built.ok(); otherwise it
    // holds the build's error and app stays empty.
    shell::Status built;
    // Set by Witness::init, so it is true only if the build went past the single-instance service.
    bool next_service_ran = false;
};

// Another service registered after the single-instance one, to see whether
// the start went on.
class Witness : public shell::Service {
public:
    explicit Witness(bool& ran) : ran_(ran) {}
    std::string_view name() const override { return "witness"; }
    // The only effect is setting the flag, which shows that the builder reached this service.
    shell::Status init(shell::AppHandle&) override {
        ran_ = true;
        return {};
    }

private:
    bool& ran_;
};

struct Delivered {
    std::vector<std::string> args;
    std::string cwd;
    // Counts callback invocations, so a message that is held, dropped or turned into a quit can be
    // told apart from one that was delivered.
    int calls = 0;
};

// The single-instance service is added before the witness, so the witness's flag shows whether its
// init let the build go on. The transport factory returns a fake driven by script, and the exit
// hook only logs "exit 0", so a later copy's exit is recorded without ending the test process.
Started start(fake::RelayScript& script, Delivered& delivered) {
    Started s;
    shell::Context context;
    context.config.identifier = "com.tavolin.desktop";
    auto service = relay::single_instance(
        [&delivered](shell::AppHandle&, std::vector<std::string> args, std::string cwd) {
            ++delivered.calls;
            delivered.args = std::move(args);
            delivered.cwd = std::move(cwd);
        },
        [&script] { return std::make_unique<fake::Relay>(script); }, [&script] { script.log.push_back("exit 0"); });
    shell::Builder builder;
    builder.add_service(std::move(service)).add_service(std::make_unique<Witness>(s.next_service_ran));
    // The backend is the fake, with default options and a fresh log.
    auto built = builder.build(std::move(context), std::make_unique<fake::Backend>(fake::Options{}, std::make_shared<fake::Log>()));
    if (built) s.app = std::move(built.value());
    else s.built = built.error();
    return s;
}

TEST(SingleInstanceService, FirstCopyListensAndDeliversToTheCallback) {
    fake::RelayScript script;
    Delivered delivered;
    Started s = start(script, delivered);
    ASSERT_TRUE(s.built.ok());
    EXPECT_TRUE(s.next_service_ran);
    // The first copy claims the mutex named from the identifier, then listens on the class and
    // window names from the same identifier.
    EXPECT_EQ(script.log, (std::vector<std::string>{"claim com.tavolin.desktop-sim",
                                                    "listen com.tavolin.desktop-sic com.tavolin.desktop-siw"}));
    ASSERT_TRUE(script.receiver);

    using namespace std::string_literals;
    // Held while the app is still being set up, delivered once it is.
    script.receiver(1543, "C:\\w\0C:\\t.exe\0--hidden"s);
    EXPECT_EQ(delivered.calls, 0);
    s.app->ready();
    EXPECT_EQ(delivered.calls, 1);
    EXPECT_EQ(delivered.cwd, "C:\\w");
    EXPECT_EQ(delivered.args, (std::vector<std::string>{"C:\\t.exe", "--hidden"}));
    // Code 7 matches neither format, so it is dropped without calling the callback.
    script.receiver(7, "ignored");
    EXPECT_EQ(delivered.calls, 1);
    auto& backend = dynamic_cast<fake::Backend&>(s.app->handle().backend());
    EXPECT_FALSE(backend.quit_code);
    // The uninstaller's request ends the app as the tray's Quit does.
    script.receiver(relay::kQuitRequest, {});
    EXPECT_EQ(delivered.calls, 1);
    EXPECT_EQ(backend.quit_code, 0);

    // Calls every service's on_exit by hand as shutdown would; the single-instance service
    // releases its claim, and that is the last entry logged.
    for (auto& service : s.app->handle().state().services) service->on_exit(s.app->handle());
    EXPECT_EQ(script.log.back(), "release");
}

TEST(SingleInstanceService, FirstCopyStartsEvenWithoutARelay) {
    fake::RelayScript script;
    // A failed listen is not an error for the build: the first copy still starts and later
    // services still run.
    script.listen_fails = true;
    Delivered delivered;
    Started s = start(script, delivered);
    EXPECT_TRUE(s.built.ok());
    EXPECT_TRUE(s.next_service_ran);
}

TEST(SingleInstanceService, LaterCopyHandsOverThenEndsBeforeAnythingElseStarts) {
    fake::RelayScript script;
    script.claim = Claim::Second;
    Delivered delivered;
    Started s = start(script, delivered);
    EXPECT_FALSE(s.next_service_ran);
    // Order for a later copy: find the first copy's window, allow it to come to the foreground,
    // send the payload, close the transport, then exit; the witness never runs.
    EXPECT_EQ(script.log, (std::vector<std::string>{"claim com.tavolin.desktop-sim", "find", "allow_foreground",
                                                    "send 1543", "closed", "exit 0"}));
    using namespace std::string_literals;
    // The directory and command line are the ones the fake platform reports, encoded in the NUL
    // format.
    EXPECT_EQ(script.sent, "C:\\Work\0C:\\Apps\\tavolin.exe\0--hidden"s);
    EXPECT_EQ(delivered.calls, 0);
}

TEST(SingleInstanceService, LaterCopySearchesFortyTimesTwentyFiveMilliseconds) {
    // 40 finds the window on the last try and 0 never finds it. Both make 40 finds with 39 pauses
    // of 25 ms, with no pause after the last, so about a second at most; the send happens only
    // when the window is found, and "closed" then "exit 0" always end the log.
    for (int found_on : {40, 0}) {
        SCOPED_TRACE(found_on);
        fake::RelayScript script;
        script.claim = Claim::Second;
        script.found_on_attempt = found_on;
        Delivered delivered;
        Started s = start(script, delivered);
        EXPECT_FALSE(s.next_service_ran);
        EXPECT_EQ(std::count(script.log.begin(), script.log.end(), "find"), 40);
        EXPECT_EQ(std::count(script.log.begin(), script.log.end(), "pause 25"), 39);
        bool sent = std::find(script.log.begin(), script.log.end(), "send 1543") != script.log.end();
        EXPECT_EQ(sent, found_on != 0);
        EXPECT_EQ(script.log.back(), "exit 0");
        EXPECT_EQ(script.log[script.log.size() - 2], "closed");
    }
}

}  // namespace
