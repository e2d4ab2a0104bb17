// The command bridge: judging, routing, answers, channels, message parsing.
#include <gtest/gtest.h>

#include "bridge_rig.h"

namespace {

using json = nlohmann::json;

// Each case is refused by the access table: a window other than main, a plain-http or www origin,
// an ungranted plugin command, or an unknown name. The rejection quotes the full command string.
TEST(Bridge, RefusesWithTheAccessTextBeforeAnyServiceSeesTheCall) {
    rig::App app;
    struct Case {
        std::string cmd, window, url;
    };
    // These differ from kRemote only in scheme or in host, so their refusal shows that both parts
    // count toward the caller.
    const std::string http = std::string("http://") + TAVOLIN_APP_HOST + "/";
    const std::string www = std::string("https://") + TAVOLIN_WWW_HOST + "/";
    for (const Case& c : std::vector<Case>{
             {"plugin:notification|notify", "settings", rig::kRemote},
             {"plugin:notification|notify", "main", http},
             {"plugin:notification|notify", "main", www},
             {"plugin:autostart|enable", "main", rig::kRemote},
             {"plugin:window-state|save_window_state", "main", rig::kRemote},
             {"plugin:opener|open_path", "main", rig::kRemote},
             {"no-such-command", "main", rig::kRemote},
         }) {
        SCOPED_TRACE(c.cmd + " " + c.window + " " + c.url);
        // The payload carries a title so a wrongly admitted notify would have enough to show a
        // toast, which the final toast check would then catch.
        auto a = app.call(c.cmd, {{"options", {{"title", "x"}}}}, c.window, c.url);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->resolved);
        EXPECT_EQ(a->value, "Command " + c.cmd + " not allowed by ACL");
    }
    EXPECT_TRUE(app.toasts->shown().empty());
}

TEST(Bridge, AllowedCommandsReachTheirServiceOrAreNotFound) {
    rig::App app;
    // With no window or url given, call() sends from main at kRemote; request_permission resolves
    // with the string "granted".
    auto granted = app.call("plugin:notification|request_permission");
    ASSERT_TRUE(granted);
    EXPECT_TRUE(granted->resolved);
    EXPECT_EQ(granted->value, "granted");

    auto yes = app.call("plugin:notification|is_permission_granted", json::object(), "main", "ossel://localhost/");
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->value, true);

    // These names pass the access check but no handler serves them. Unlike the access refusal, the
    // "not found" text uses the bare name, not the "plugin:notification|" prefix.
    for (const char* name : {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                             "get_pending", "list_channels", "permission_state", "show"}) {
        auto a = app.call(std::string("plugin:notification|") + name);
        ASSERT_TRUE(a) << name;
        EXPECT_FALSE(a->resolved);
        EXPECT_EQ(a->value, std::string("Command ") + name + " not found");
    }
}

TEST(Bridge, AnswersForADocumentThatIsGoneAreDropped) {
    rig::App app;
    uint32_t ok = 900, err = 901;
    // Fixed ids are used with post_text because call() would wait for the answer before the page
    // could navigate away.
    app.post_text(json{{"cmd", "plugin:notification|request_permission"}, {"callback", ok}, {"error", err}}.dump());
    app.window("main").begin_document();  // the page navigated before the answer came
    // A short limit is enough because no answer should come for either id.
    EXPECT_FALSE(app.wait_answer("main", ok, err, std::chrono::milliseconds(300)));
    // Not even a rejection may be evaluated in the new document.
    EXPECT_TRUE(app.window("main").scripts.empty());
}

TEST(Bridge, MalformedMessagesAreIgnoredOrRejected) {
    rig::App app;
    // None of these gives usable answer ids: empty text, non-JSON, a non-object, no callback or
    // error, and a negative callback. Each is dropped without any script being evaluated.
    for (const char* text : {"", "not json", "[1,2]", "{\"cmd\":\"plugin:notification|notify\"}",
                             "{\"cmd\":\"x\",\"callback\":-1,\"error\":2}"})
        app.post_text(text);
    app.settle();
    EXPECT_TRUE(app.window("main").scripts.empty());

    // With valid ids but no cmd, the message is rejected, and the rejection goes to error id 2.
    app.post_text(R"({"callback":1,"error":2,"payload":{}})");
    auto no_cmd = app.wait_answer("main", 1, 2);
    ASSERT_TRUE(no_cmd);
    EXPECT_FALSE(no_cmd->resolved);

    // An array payload where notify expects an object is rejected through error id 4.
    app.post_text(R"({"cmd":"plugin:notification|notify","callback":3,"error":4,"payload":[1]})");
    auto bad_args = app.wait_answer("main", 3, 4);
    ASSERT_TRUE(bad_args);
    EXPECT_FALSE(bad_args->resolved);
}

TEST(Bridge, AnswerScriptsAreAsciiWhateverTheText) {
    rig::App app;
    // The page's own text comes back inside the rejection; it must stay a literal.
    const std::string cmd = "plugin:x\u2028</script>\"); alert(1); (\"|y";
    // The rejection echoes cmd into a script run in the page. The equality check shows the decoded
    // text survives, and the byte check shows every script byte stays below 0x80, so the line
    // separator is sent escaped.
    auto a = app.call(cmd);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, "Command " + cmd + " not allowed by ACL");
    for (auto& s : app.window("main").scripts)
        for (unsigned char c : s) EXPECT_LT(c, 0x80);
}

TEST(Bridge, ChannelsComeFromArgumentsAndDieWithTheirDocument) {
    rig::App app;
    auto& w = app.window("main");
    // w.document() ties the invocation to the window's current document; 1 and 2 are its resolve
    // and reject ids.
    shell::Invocation call(app.handle(), "plugin:notification|register_listener",
                           {{"good", "__CHANNEL__:42"}, {"word", "__CHANNEL__:x"}, {"number", 42},
                            {"huge", "__CHANNEL__:99999999999"}, {"empty", "__CHANNEL__:"}},
                           "main", w.document(), 1, 2);
    auto ch = call.channel("good");
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->id, 42u);
    EXPECT_EQ(ch->window, "main");
    // A channel needs a string "__CHANNEL__:" followed by digits that fit the id. 99999999999
    // exceeds 4294967295, the largest 32-bit value, so "huge" fails, like a non-number, an empty
    // tail, a number value or a missing key.
    for (const char* key : {"word", "number", "huge", "empty", "absent"}) EXPECT_FALSE(call.channel(key)) << key;

    // The send is posted, so settle() must run it before the page sees receive(42, {"n":1}).
    EXPECT_TRUE(shell::send_to_channel(app.handle(), *ch, json{{"n", 1}}));
    app.settle();
    ASSERT_TRUE(rig::received(w, 42));
    EXPECT_EQ(*rig::received(w, 42), (json{{"n", 1}}));

    w.begin_document();
    // The channel belongs to the document that was current when the invocation was made; once a
    // new document begins, sends return false.
    EXPECT_FALSE(shell::send_to_channel(app.handle(), *ch, json{{"n", 2}}));
    shell::Channel elsewhere{"nowhere", 0, 1};
    // A channel naming a window that was never created also refuses the send.
    EXPECT_FALSE(shell::send_to_channel(app.handle(), elsewhere, json(1)));
}

TEST(Bridge, AnInvocationIsAnsweredOnce) {
    rig::App app;
    auto& w = app.window("main");
    shell::Invocation call(app.handle(), "plugin:x|y", json::object(), "main", w.document(), 7, 8);
    // The copy shares the answered state: resolving through copy marks call answered, and the
    // later reject is dropped, so only id 7 reaches the page.
    shell::Invocation copy = call;
    EXPECT_FALSE(call.answered());
    copy.resolve(1);
    call.reject("late");
    EXPECT_TRUE(call.answered());
    app.settle();
    EXPECT_TRUE(rig::received(w, 7));
    EXPECT_FALSE(rig::received(w, 8));
    // service() and name() split "plugin:x|y" at the colon and the bar.
    EXPECT_EQ(call.service(), "x");
    EXPECT_EQ(call.name(), "y");
}

// A message of the web app with payload as its arguments, as the bridge reads it.
shell::PageMessage web_app_message(const std::string& payload, const std::string& cmd = "plugin:notification|notify") {
    // The access table is built once for the process, and value() assumes the build succeeded;
    // read_page_message judges the text alone, without a running app.
    static const auto table = tavolin::access_table();
    return shell::read_page_message(R"({"cmd":")" + cmd + R"(","callback":1,"error":2,"payload":)" + payload + "}",
                                    table.value(), shell::acl::caller_for("main", "main", rig::kRemote));
}

TEST(Bridge, DuplicateKeysAreFoundWhereverTheyAre) {
    struct Case {
        const char* text;
        std::set<std::string> found;
    };
    // Pointers are relative to the payload, with "/" in a key written "~1" and "~" written "~0".
    // Equal values still count, and one key in different objects doesn't count. In the "/o/a" case
    // the second "a" replaces the first, so "/o/a/y" is reported but "/o/a/x" is not.
    for (const Case& c : std::vector<Case>{
             {R"({"a":1,"b":2})", {}},
             {R"({"a":1,"a":2})", {"/a"}},
             {R"({"p":{"o":{"t":"x","t":"y"}}})", {"/p/o/t"}},
             {R"({"p":[{"k":1},{"k":1,"k":2}]})", {"/p/1/k"}},
             {R"({"a/b":{"~":1,"~":2}})", {"/a~1b/~0"}},
             {R"({"x":{"a":1},"y":{"a":1}})", {}},
             {R"({"l":[{"a":1,"a":1},[],{"b":[{"c":0,"c":0}]}]})", {"/l/0/a", "/l/2/b/0/c"}},
             {R"({"o":{"a":{"x":1,"x":2},"a":{"y":1,"y":2}}})", {"/o/a", "/o/a/y"}},
         }) {
        auto m = web_app_message(c.text);
        // notify is allowed for this caller, so duplicates alone don't stop the message.
        ASSERT_EQ(m.fate, shell::PageMessage::Fate::Run) << c.text;
        EXPECT_EQ(m.duplicates.pointers(), c.found) << c.text;
        // The parsed value keeps the last of each, as a JSON object does.
        EXPECT_EQ(m.args, json::parse(c.text)) << c.text;
    }

    rig::App app;
    // The 0 is the document; the pointers are duplicates found at parse time. duplicates_in(key)
    // keeps those under "/key/" and strips that prefix, and "/optionsX/a" doesn't match because
    // the prefix must end at a segment boundary.
    shell::Invocation call(app.handle(), "plugin:x|y", json::object(), "main", 0, 1, 2,
                           {"/options/title", "/options/extra/k", "/optionsX/a", "/types/0/id"});
    EXPECT_EQ(call.duplicates_in("options").pointers(), (std::set<std::string>{"/title", "/extra/k"}));
    EXPECT_EQ(call.duplicates_in("types").pointers(), (std::set<std::string>{"/0/id"}));
    EXPECT_TRUE(call.duplicates_in("absent").pointers().empty());
}

TEST(Bridge, MessagesBeyondTheBoundsAreRejectedWithoutHarm) {
    const std::string invalid = "invalid command message: ";
    // nested(n) is n opening brackets, followed by n closing ones when closed. zeros(n) is an
    // array of n zeros, which is n+1 values counting the array itself.
    auto nested = [](size_t levels, bool closed = true) {
        return std::string(levels, '[') + (closed ? std::string(levels, ']') : "");
    };
    auto zeros = [](size_t n) {
        std::string out = "[";
        for (size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
        return out + "]";
    };
    struct Case {
        std::string name, payload, rejection;  // no rejection: it runs
    };
    // The message is one level, its payload a second; the message's own
    // members count among the values (the object, cmd, callback, error,
    // payload and "a").
    for (const Case& c : std::vector<Case>{
             {"a million levels", "{\"a\":" + nested(1000000) + "}", invalid + "it is longer than 1048576 bytes"},
             {"a million levels, unclosed", "{\"a\":" + nested(1000000, false),
              invalid + "it nests deeper than 128 levels"},
             {"128 levels", "{\"a\":" + nested(126) + "}", ""},
             {"129 levels", "{\"a\":" + nested(127) + "}", invalid + "it nests deeper than 128 levels"},
             {"100000 values", "{\"a\":" + zeros(100000 - 6) + "}", ""},
             {"100001 values", "{\"a\":" + zeros(100000 - 5) + "}", invalid + "it holds more than 100000 values"},
             {"a broken tail", "{\"a\":}", invalid + "it is not valid JSON"},
         }) {
        SCOPED_TRACE(c.name);
        // The limits are checked in a fixed order. The closed million levels are 2,000,000 bytes
        // and hit the length limit. The unclosed ones are about 1,000,000 bytes, under 1,048,576,
        // so depth is the first rejection.
        auto m = web_app_message(c.payload);
        EXPECT_EQ(m.rejection, c.rejection);
        EXPECT_EQ(m.fate, c.rejection.empty() ? shell::PageMessage::Fate::Run : shell::PageMessage::Fate::Reject);
        // The reply ids are recovered even when the message is rejected, so the page still gets
        // its rejection.
        EXPECT_EQ(m.resolve_id, 1u);
        EXPECT_EQ(m.reject_id, 2u);
        // A caller the table refuses gets its refusal, whatever follows the head.
        const bool too_long = c.rejection.rfind(invalid + "it is longer", 0) == 0;
        // For a caller the table refuses, the access refusal takes precedence over depth, count
        // and syntax rejections; only the length rejection comes before it.
        EXPECT_EQ(web_app_message(c.payload, "plugin:autostart|enable").rejection,
                  too_long ? c.rejection : "Command plugin:autostart|enable not allowed by ACL");
    }

    // The head may come last, after half a million levels: read without recursion.
    static const auto table = tavolin::access_table();
    const std::string deep_first =
        R"({"payload":)" + nested(500000) + R"(,"cmd":"plugin:notification|notify","callback":7,"error":8})";
    auto m = shell::read_page_message(deep_first, table.value(), shell::acl::caller_for("main", "main", rig::kRemote));
    EXPECT_EQ(m.rejection, invalid + "it nests deeper than 128 levels");
    EXPECT_EQ(m.reject_id, 8u);

    // And through the bridge to the page, on the UI thread.
    rig::App app;
    // Sent through the bridge, this unclosed million-level message gets the length rejection
    // rather than the depth one, and that rejection reaches the page through error id 6.
    app.post_text(R"({"cmd":"plugin:notification|notify","callback":5,"error":6,"payload":)" + nested(1000000));
    auto a = app.wait_answer("main", 5, 6);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, invalid + "it is longer than 1048576 bytes");
}

}  // namespace
