// The command bridge: judging, routing, answers, channels, message parsing.
#include <gtest/gtest.h>

#include "bridge_rig.h"

namespace {

using json = nlohmann::json;

TEST(Bridge, RefusesWithTheAccessTextBeforeAnyServiceSeesTheCall) {
    rig::App app;
    struct Case {
        std::string cmd, window, url;
    };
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
        auto a = app.call(c.cmd, {{"options", {{"title", "x"}}}}, c.window, c.url);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->resolved);
        EXPECT_EQ(a->value, "Command " + c.cmd + " not allowed by ACL");
    }
    EXPECT_TRUE(app.toasts->shown().empty());
}

TEST(Bridge, AllowedCommandsReachTheirServiceOrAreNotFound) {
    rig::App app;
    auto granted = app.call("plugin:notification|request_permission");
    ASSERT_TRUE(granted);
    EXPECT_TRUE(granted->resolved);
    EXPECT_EQ(granted->value, "granted");

    auto yes = app.call("plugin:notification|is_permission_granted", json::object(), "main", "ossel://localhost/");
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->value, true);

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
    app.post_text(json{{"cmd", "plugin:notification|request_permission"}, {"callback", ok}, {"error", err}}.dump());
    app.window("main").begin_document();  // the page navigated before the answer came
    EXPECT_FALSE(app.wait_answer("main", ok, err, std::chrono::milliseconds(300)));
    EXPECT_TRUE(app.window("main").scripts.empty());
}

TEST(Bridge, MalformedMessagesAreIgnoredOrRejected) {
    rig::App app;
    for (const char* text : {"", "not json", "[1,2]", "{\"cmd\":\"plugin:notification|notify\"}",
                             "{\"cmd\":\"x\",\"callback\":-1,\"error\":2}"})
        app.post_text(text);
    app.settle();
    EXPECT_TRUE(app.window("main").scripts.empty());

    app.post_text(R"({"callback":1,"error":2,"payload":{}})");
    auto no_cmd = app.wait_answer("main", 1, 2);
    ASSERT_TRUE(no_cmd);
    EXPECT_FALSE(no_cmd->resolved);

    app.post_text(R"({"cmd":"plugin:notification|notify","callback":3,"error":4,"payload":[1]})");
    auto bad_args = app.wait_answer("main", 3, 4);
    ASSERT_TRUE(bad_args);
    EXPECT_FALSE(bad_args->resolved);
}

TEST(Bridge, AnswerScriptsAreAsciiWhateverTheText) {
    rig::App app;
    // The page's own text comes back inside the rejection; it must stay a literal.
    const std::string cmd = "plugin:x\u2028</script>\"); alert(1); (\"|y";
    auto a = app.call(cmd);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, "Command " + cmd + " not allowed by ACL");
    for (auto& s : app.window("main").scripts)
        for (unsigned char c : s) EXPECT_LT(c, 0x80);
}

TEST(Bridge, ChannelsComeFromArgumentsAndDieWithTheirDocument) {
    rig::App app;
    auto& w = app.window("main");
    shell::Invocation call(app.handle(), "plugin:notification|register_listener",
                           {{"good", "__CHANNEL__:42"}, {"word", "__CHANNEL__:x"}, {"number", 42},
                            {"huge", "__CHANNEL__:99999999999"}, {"empty", "__CHANNEL__:"}},
                           "main", w.document(), 1, 2);
    auto ch = call.channel("good");
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->id, 42u);
    EXPECT_EQ(ch->window, "main");
    for (const char* key : {"word", "number", "huge", "empty", "absent"}) EXPECT_FALSE(call.channel(key)) << key;

    EXPECT_TRUE(shell::send_to_channel(app.handle(), *ch, json{{"n", 1}}));
    app.settle();
    ASSERT_TRUE(rig::received(w, 42));
    EXPECT_EQ(*rig::received(w, 42), (json{{"n", 1}}));

    w.begin_document();
    EXPECT_FALSE(shell::send_to_channel(app.handle(), *ch, json{{"n", 2}}));
    shell::Channel elsewhere{"nowhere", 0, 1};
    EXPECT_FALSE(shell::send_to_channel(app.handle(), elsewhere, json(1)));
}

TEST(Bridge, AnInvocationIsAnsweredOnce) {
    rig::App app;
    auto& w = app.window("main");
    shell::Invocation call(app.handle(), "plugin:x|y", json::object(), "main", w.document(), 7, 8);
    shell::Invocation copy = call;
    EXPECT_FALSE(call.answered());
    copy.resolve(1);
    call.reject("late");
    EXPECT_TRUE(call.answered());
    app.settle();
    EXPECT_TRUE(rig::received(w, 7));
    EXPECT_FALSE(rig::received(w, 8));
    EXPECT_EQ(call.service(), "x");
    EXPECT_EQ(call.name(), "y");
}

TEST(Bridge, DuplicateKeysAreFoundWhereverTheyAre) {
    struct Case {
        const char* text;
        std::set<std::string> found;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"a":1,"b":2})", {}},
             {R"({"a":1,"a":2})", {"/a"}},
             {R"({"p":{"o":{"t":"x","t":"y"}}})", {"/p/o/t"}},
             {R"({"p":[{"k":1},{"k":1,"k":2}]})", {"/p/1/k"}},
             {R"({"a/b":{"~":1,"~":2}})", {"/a~1b/~0"}},
             {R"({"x":{"a":1},"y":{"a":1}})", {}},
             {R"([{"a":1,"a":1},[],{"b":[{"c":0,"c":0}]}])", {"/0/a", "/2/b/0/c"}},
         }) {
        EXPECT_EQ(shell::duplicate_keys(c.text), c.found) << c.text;
    }

    rig::App app;
    shell::Invocation call(app.handle(), "plugin:x|y", json::object(), "main", 0, 1, 2,
                           {"/options/title", "/options/extra/k", "/optionsX/a", "/types/0/id"});
    EXPECT_EQ(call.duplicates_in("options"), (std::set<std::string>{"/title", "/extra/k"}));
    EXPECT_EQ(call.duplicates_in("types"), (std::set<std::string>{"/0/id"}));
}

}  // namespace
