// The notification service: the request reader, both toast paths, listeners.
#include <gtest/gtest.h>

#include "bridge_rig.h"
#include "shell/thread.h"

#include <set>
#include <thread>

namespace {

using json = nlohmann::json;
using tavolin::services::NotificationData;
using tavolin::services::ToastOutcome;

// Prefix of every rejection text for a notify call whose options fail to read; the reader's own
// reason follows it, as in the duplicate-key case below.
const std::string kInvalid = "invalid args `options` for command `notify`: ";

TEST(NotificationData, ReadsEveryKeyAndIgnoresUnknownOnes) {
    // read_notification_data takes parsed JSON and returns either a NotificationData or an error.
    // Keys the record does not know, such as tag, requireInteraction and data here, are dropped
    // instead of refused.
    auto read = tavolin::services::read_notification_data(json::parse(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2026-01-31T08:00:00+01:00"}},
        "largeBody": "L", "summary": "S", "actionTypeId": "yn", "group": "g", "groupSummary": true,
        "sound": "Mail", "inboxLines": ["a", "b"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "https://x/1.png"}], "extra": {"k": [1, {"n": null}]},
        "ongoing": true, "autoCancel": true, "silent": true, "when": 1700000000000,
        "usesChronometer": true, "chronometerCountDown": true,
        "tag": "unknown keys are ignored", "requireInteraction": true, "data": {"x": 1}
    })"));
    ASSERT_TRUE(read.ok()) << read.error().message;
    const NotificationData& d = read.value();
    EXPECT_EQ(d.id, -7);
    EXPECT_EQ(d.title, "T");
    EXPECT_EQ(d.sound, "Mail");
    EXPECT_EQ(d.inbox_lines, (std::vector<std::string>{"a", "b"}));
    // when is compared with an unsigned literal because the record keeps it unsigned; a negative
    // when is refused in the type test below.
    EXPECT_EQ(d.when, 1700000000000u);
    // to_json writes every known key in the record's fixed order, whatever the input order was. It
    // fills repeating and allowWhileIdle of the at schedule with false because the input left them
    // out. None of the unknown keys comes back out.
    EXPECT_EQ(tavolin::services::to_json(d).dump(),
              R"({"id":-7,"channelId":"c","title":"T","body":"B","schedule":{"at":{"date":"2026-01-31T08:00:00+01:00","repeating":false,"allowWhileIdle":false}},"largeBody":"L","summary":"S","actionTypeId":"yn","group":"g","groupSummary":true,"sound":"Mail","inboxLines":["a","b"],"icon":"i","largeIcon":"li","iconColor":"#fff","attachments":[{"id":"a1","url":"https://x/1.png"}],"extra":{"k":[1,{"n":null}]},"ongoing":true,"autoCancel":true,"silent":true,"when":1700000000000,"usesChronometer":true,"chronometerCountDown":true})");
}

TEST(NotificationData, AbsentValuesBecomeNullAndAMissingIdIsDrawn) {
    // An empty object is a complete, valid record.
    auto a = tavolin::services::read_notification_data(json::object());
    // An explicit null for an optional string reads as absent, while silent: false is an ordinary
    // boolean.
    auto b = tavolin::services::read_notification_data(json{{"title", nullptr}, {"silent", false}});
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_FALSE(b->title);
    json out = tavolin::services::to_json(a.value());
    out.erase("id");
    // to_json emits every field even when it is absent, as null, false, [] or {}. So 22 keys
    // remain without id, and the whole record has 23, the size the delivered events are checked
    // against later.
    EXPECT_EQ(out.size(), 22u);
    // The id key always comes first in the written record.
    EXPECT_EQ(tavolin::services::to_json(a.value()).begin().key(), "id");
    std::set<int32_t> ids;
    // With no id given, the reader draws one for each read.
    for (int i = 0; i < 8; ++i) ids.insert(tavolin::services::read_notification_data(json::object())->id);
    // Only more than one distinct value among eight draws is required, so a chance repeat does not
    // fail the test.
    EXPECT_GT(ids.size(), 1u);  // drawn afresh each time
}

TEST(NotificationData, AnyWrongTypeFailsTheWholeRecord) {
    // Every text here must fail. The cases are: a non-object; an id that is a string, fractional,
    // null, or one past either end of int32; null for a boolean, list or map; wrong element types;
    // an attachment without url; a negative or textual when; a schedule with no kind or with two
    // kinds; a date that is unparseable or has no offset; an unknown interval name; every without
    // count; and a non-boolean repeating.
    for (const char* text : {
             R"("just a string")", R"({"id": "1"})", R"({"id": 2147483648})", R"({"id": -2147483649})",
             R"({"id": 1.5})", R"({"id": null})", R"({"silent": null})", R"({"title": 5})", R"({"body": {}})",
             R"({"groupSummary": "true"})", R"({"inboxLines": "a"})", R"({"inboxLines": [1]})",
             R"({"inboxLines": null})", R"({"attachments": [{"id": "a"}]})", R"({"attachments": [{"id": 1, "url": "u"}]})",
             R"({"extra": []})", R"({"extra": null})", R"({"when": -1})", R"({"when": "soon"})",
             R"({"schedule": {}})", R"({"schedule": {"at": {"date": "2026-01-31T08:00:00+01:00"}, "every": {}}})",
             R"({"schedule": {"at": {"date": "tomorrow"}}})", R"({"schedule": {"at": {"date": "2026-01-31T08:00:00"}}})",
             R"({"schedule": {"soon": {}}})", R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})",
             R"({"schedule": {"every": {"interval": "day"}}})", R"({"schedule": {"interval": {"interval": {"hour": "9"}}}})",
             R"({"schedule": {"at": {"date": "2026-01-31T08:00:00Z", "repeating": 1}}})",
         }) {
        // A failing read is the only requirement; the text is printed to identify which case
        // passed unexpectedly.
        EXPECT_FALSE(tavolin::services::read_notification_data(json::parse(text)).ok()) << text;
    }
    // Every text here must pass. The cases are: a null schedule, the named interval twoWeeks with
    // a count, an interval with numeric hour and minute, a UTC date with fractional seconds, the
    // largest int32 id, and null for when and sound.
    for (const char* text : {
             R"({"schedule": null})", R"({"schedule": {"every": {"interval": "twoWeeks", "count": 3}}})",
             R"({"schedule": {"interval": {"interval": {"hour": 9, "minute": 30}, "allowWhileIdle": true}}})",
             R"({"schedule": {"at": {"date": "2026-01-31T08:00:00.250Z", "repeating": true}}})",
             R"({"id": 2147483647, "when": null, "sound": null})",
         }) {
        auto r = tavolin::services::read_notification_data(json::parse(text));
        // The reader's message is printed only when the read failed, since error() is only
        // meaningful then.
        EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    }
}

// The second argument lists JSON pointers of keys that the raw text gave more than once. Parsed
// JSON keeps one value per key, so only this list can reveal a repeat.
TEST(NotificationData, AKnownKeyGivenTwiceIsAnError) {
    using tavolin::services::read_notification_data;
    // A repeat at any known key fails the whole read, at the top level and nested inside extra or
    // schedule/at alike.
    EXPECT_FALSE(read_notification_data(json{{"title", "b"}}, {"/title"}).ok());
    EXPECT_FALSE(read_notification_data(json{{"extra", {{"k", 1}}}}, {"/extra/k"}).ok());
    EXPECT_FALSE(read_notification_data(json{{"schedule", {{"at", {{"date", "2026-01-31T08:00:00Z"}}}}}},
                                        {"/schedule/at/date"})
                     .ok());
    // A repeated key the record does not know is ignored like the key itself.
    EXPECT_TRUE(read_notification_data(json{{"tag", "b"}}, {"/tag"}).ok());
}

// rig::App builds the app on fake backends. call sends a command through the bridge and yields an
// optional answer: resolved tells whether the promise resolved, and value holds the result or the
// rejection text.
TEST(Notify, RejectsWithTheExactTexts) {
    rig::App app;
    auto missing = app.call("plugin:notification|notify", {{"title", "no options key"}});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->resolved);
    // A payload without options is refused before the record reader runs.
    EXPECT_EQ(missing->value, "command notify missing required key options");

    auto wrong = app.call("plugin:notification|notify", {{"options", {{"id", "1"}}}});
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->resolved);
    // rfind(prefix, 0) == 0 checks only that the message begins with kInvalid, leaving the
    // reader's detail unchecked.
    EXPECT_EQ(wrong->value.get<std::string>().rfind(kInvalid, 0), 0u) << wrong->value;

    // Only the raw text shows a key given twice; the bridge must still see it.
    app.post_text(R"({"cmd":"plugin:notification|notify","callback":500,"error":501,)"
                  R"("payload":{"options":{"title":"a","title":"b"}}})");
    // post_text sends raw text so that the repeated title survives, which a json object could not
    // carry. wait_answer then waits in window main for a callback on 500 (resolve) or 501
    // (reject).
    auto twice = app.wait_answer("main", 500, 501);
    ASSERT_TRUE(twice);
    EXPECT_FALSE(twice->resolved);
    EXPECT_EQ(twice->value, kInvalid + "duplicate key \"title\"");
    // settle lets queued work run first, so the empty list means the refused request never
    // produced a toast, rather than that it was not shown yet.
    app.settle();
    EXPECT_TRUE(app.toasts->shown().empty());
}

// With no listener and no events channel, the toast is shown without anything awaiting its
// outcome, and the call resolves to null.
TEST(Notify, PlainPathAnswersNullAndHandsOverTheRequest) {
    rig::App app;
    auto a = app.call("plugin:notification|notify", {{"options", {{"title", "Hello"}}}});
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->resolved);
    EXPECT_TRUE(a->value.is_null());
    // wait_for blocks until that many toasts have been shown, because showing happens off the
    // calling thread.
    ASSERT_TRUE(app.toasts->wait_for(1));
    auto t = app.toasts->shown()[0];
    EXPECT_EQ(t.title, "Hello");
    EXPECT_EQ(t.body, "");
    // sound and subtitle are optionals left empty when the options did not set them.
    EXPECT_FALSE(t.sound);
    EXPECT_FALSE(t.subtitle);
    EXPECT_TRUE(t.buttons.empty());
    // In a build outside the build directory, the app name, icon and app id take the app's fixed
    // values.
    EXPECT_EQ(t.app_name, "tavolin");
    EXPECT_EQ(t.icon, "tavolin");
    EXPECT_EQ(t.app_id, "com.tavolin.desktop");
    // had_receiver(0) is false: nothing waits for the first toast's outcome on the plain path.
    EXPECT_FALSE(app.toasts->had_receiver(0));

    // No title: the product name; body, sound and icon as given.
    ASSERT_TRUE(app.call("plugin:notification|notify",
                         {{"options", {{"body", "World"}, {"sound", "Default"}, {"icon", "bell.png"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(2));
    t = app.toasts->shown()[1];
    // An absent title falls back to the product name, not to an empty string.
    EXPECT_EQ(t.title, "Tavolin");
    EXPECT_EQ(t.body, "World");
    EXPECT_EQ(t.sound, "Default");
    EXPECT_EQ(t.icon, "bell.png");
}

TEST(Notify, ADevelopmentBuildLeavesTheIdentityAbsent) {
    using tavolin::services::is_development_build;
    // is_development_build(exe, build_dir) is true when the executable lies anywhere under the
    // build directory after . and .. are resolved. A sibling directory sharing a name prefix, a
    // parent directory, or an empty build directory does not count.
    EXPECT_TRUE(is_development_build("/src/build/linux/tavolin", "/src/build/linux"));
    EXPECT_TRUE(is_development_build("/src/build/linux/Debug/tavolin", "/src/build/linux"));
    EXPECT_TRUE(is_development_build("/src/build/linux/./x/../tavolin", "/src/build/linux"));
    EXPECT_FALSE(is_development_build("/src/build/linux-other/tavolin", "/src/build/linux"));
    EXPECT_FALSE(is_development_build("/opt/Tavolin/tavolin", "/src/build/linux"));
    EXPECT_FALSE(is_development_build("/src/build/tavolin", "/src/build/linux"));
    EXPECT_FALSE(is_development_build("/opt/tavolin", ""));

    std::string saved = fake::exe_path();
    // Places the fake executable inside TAVOLIN_BUILD_DIR so the service treats this run as a
    // development build; the saved path is put back for later tests.
    fake::exe_path() = std::string(TAVOLIN_BUILD_DIR) + "/tavolin";
    rig::App app;
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "dev"}}}}));
    fake::exe_path() = saved;
    ASSERT_TRUE(app.toasts->wait_for(1));
    // app_id is an optional, and in a development build it is left empty.
    EXPECT_FALSE(app.toasts->shown()[0].app_id);
}

// Builds the handler value the page passes to name channel id; returning json lets it drop
// straight into payloads.
json channel(uint32_t id) { return "__CHANNEL__:" + std::to_string(id); }

// With an actionPerformed listener present, toasts take the action path: buttons come from a
// registered action type, a receiver awaits the outcome, and clicks are delivered to the
// listener's channel.
TEST(Notify, ActionPathDeliversClicksToPageListeners) {
    rig::App app;
    auto& w = app.window("main");
    // Registers action type yn with two actions. allowInCarPlay and destructive are accepted, but
    // the toast's buttons carry only id and title, as checked below.
    ASSERT_TRUE(app.call("plugin:notification|register_action_types",
                         {{"types", json::array({{{"id", "yn"},
                                                  {"allowInCarPlay", true},
                                                  {"actions", json::array({{{"id", "yes"}, {"title", "Yes"}},
                                                                           {{"id", "no"}, {"title", "No"}, {"destructive", true}}})}}})}})
                    ->resolved);
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(70)}})
                    ->resolved);
    // A listener for the notification event is registered only to show that a click never reaches
    // it.
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "notification"}, {"handler", channel(71)}})
                    ->resolved);

    auto a = app.call("plugin:notification|notify", {{"options", {{"id", 5}, {"title", "Q"}, {"actionTypeId", "yn"}}}});
    ASSERT_TRUE(a && a->resolved);
    ASSERT_TRUE(app.toasts->wait_for(1));
    auto t = app.toasts->shown()[0];
    EXPECT_EQ(t.buttons, (std::vector<tavolin::services::ToastButton>{{"yes", "Yes"}, {"no", "No"}}));
    // On the action path the first toast has a receiver attached.
    EXPECT_TRUE(app.toasts->had_receiver(0));

    // answer(index, outcome) plays the user's response to a shown toast. Activated with argument
    // no models pressing the No button, and answer returns whether anyone was listening.
    ASSERT_TRUE(app.toasts->answer(0, {ToastOutcome::Kind::Activated, "no", 0, {}}));
    std::optional<json> event;
    // pump_until runs the fake UI loop until the predicate holds. rig::received reads what window
    // w was sent on channel 70, if anything.
    app.backend->pump_until([&] { return (event = rig::received(w, 70)).has_value(); });
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["actionId"], "no");
    // The outcome carried no input, so inputValue is null.
    EXPECT_TRUE((*event)["inputValue"].is_null());
    EXPECT_EQ((*event)["notification"]["id"], 5);
    // The event carries the whole 23-key record, not only the keys the notify call set.
    EXPECT_EQ((*event)["notification"].size(), 23u);
    EXPECT_FALSE(rig::received(w, 71));  // that event never comes here
    // Keys in the record's order, as the page sees them.
    std::string script;
    // w.scripts holds every script evaluated in the window; the one naming channel 70 is the
    // delivery.
    for (auto& s : w.scripts)
        if (s.find("(70, ") != std::string::npos) script = s;
    // Absent fields appear as null, false, [] or {} in record order, wrapped in a call to the page
    // receiver with the channel id first.
    EXPECT_EQ(script,
              R"(window.__TAVOLIN_INTERNALS__.receive(70, {"actionId":"no","inputValue":null,"notification":{"id":5,)"
              R"("channelId":null,"title":"Q","body":null,"schedule":null,"largeBody":null,"summary":null,)"
              R"("actionTypeId":"yn","group":null,"groupSummary":false,"sound":null,"inboxLines":[],"icon":null,)"
              R"("largeIcon":null,"iconColor":null,"attachments":[],"extra":{},"ongoing":false,"autoCancel":false,)"
              R"("silent":false,"when":null,"usesChronometer":false,"chronometerCountDown":false}}))");

    // The toast itself: "tap"; an unknown action type: no buttons; dismissal: nothing.
    w.scripts.clear();
    // Action type zz was never registered, so the toast is shown without buttons instead of being
    // refused.
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "R"}, {"actionTypeId", "zz"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(2));
    EXPECT_TRUE(app.toasts->shown()[1].buttons.empty());
    // Activated with an empty argument is a click on the toast body, reported to listeners as tap.
    app.toasts->answer(1, {ToastOutcome::Kind::Activated, "", 0, {}});
    app.backend->pump_until([&] { return (event = rig::received(w, 70)).has_value(); });
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["actionId"], "tap");

    w.scripts.clear();
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "S"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(3));
    // A dismissal sends nothing to action listeners.
    app.toasts->answer(2, {ToastOutcome::Kind::Dismissed, "", 2, {}});
    app.settle();
    EXPECT_FALSE(rig::received(w, 70));
}

// listeners() reports each registration as an (event, channel id) pair.
TEST(Notify, RemovedAndDeadListenersStopTheActionPath) {
    rig::App app;
    auto& w = app.window("main");
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(3)}}));
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(4)}}));
    ASSERT_EQ(app.notifications->listeners().size(), 2u);
    // Removal names the channel by its number in channelId, not by the handler string used to
    // register.
    auto removed = app.call("plugin:notification|remove_listener", {{"event", "actionPerformed"}, {"channelId", 3}});
    ASSERT_TRUE(removed && removed->resolved);
    EXPECT_EQ(app.notifications->listeners(), (std::vector<std::pair<std::string, uint32_t>>{{"actionPerformed", 4}}));

    // The page reloads: channel 4 is gone with its document.
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "x"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(1));
    // begin_document starts a new document in the window, so channels created by the old page no
    // longer lead anywhere.
    w.begin_document();
    w.scripts.clear();
    app.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}});
    // The dead listener is dropped only after the outcome is processed off this thread, so this
    // polls up to 100 × 10 ms, about one second.
    for (int i = 0; i < 100 && !app.notifications->listeners().empty(); ++i) app.settle(std::chrono::milliseconds(10));
    EXPECT_TRUE(app.notifications->listeners().empty());
    // The dead channel received no script.
    EXPECT_TRUE(w.scripts.empty());

    // With no listener left the next toast takes the plain path.
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "y"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(2));
    // With the list empty, the second toast gets no receiver.
    EXPECT_FALSE(app.toasts->had_receiver(1));
}

// add_action_handler registers an in-process callback that receives the same ordered event the
// page gets. It runs on a thread named notification, so the test guards its state with a mutex.
TEST(Notify, InProcessHandlersHearActionsOnTheNotificationThread) {
    rig::App app;
    std::mutex lock;
    std::condition_variable heard;
    std::vector<std::string> events;
    std::string thread;
    app.notifications->add_action_handler([&](const nlohmann::ordered_json& e) {
        // The thread name is taken inside the handler, so it names the thread that delivered the
        // action.
        std::string name = shell::current_thread_name();
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(e["actionId"]);
        thread = name;
        heard.notify_all();
    });
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "x"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(1));
    // An in-process handler alone is enough to put the toast on the action path.
    ASSERT_TRUE(app.toasts->had_receiver(0));
    app.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}});
    std::unique_lock<std::mutex> hold(lock);
    // Waits at most two seconds for the handler instead of blocking forever.
    ASSERT_TRUE(heard.wait_for(hold, std::chrono::seconds(2), [&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"tap"});
    EXPECT_EQ(thread, "notification");
}

// fail_with makes presenting fail with that message. The notify call still resolves, and the page
// hears nothing of the failure.
TEST(Notify, PresenterFailuresNeverReachThePage) {
    rig::App app;
    app.toasts->fail_with("no notification service");
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(9)}}));
    auto a = app.call("plugin:notification|notify", {{"options", {{"title", "x"}}}});
    ASSERT_TRUE(a && a->resolved);
    ASSERT_TRUE(app.toasts->wait_for(1));
    // The toast is still recorded, so answer can be called, but the click reaches no channel.
    app.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}});  // too late: present() failed
    app.settle();
    EXPECT_FALSE(rig::received(app.window("main"), 9));
}

// Waits up to five seconds for done.
template <class Done>
bool within_seconds(Done done) {
    // 500 checks of 10 ms each make the five seconds. done is checked once more after the loop, so
    // the result reflects the final state.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Far from the ids the rig's calls take for their answers.
constexpr uint32_t kListener = 90000;

TEST(ToastWaits, AWaitEndsAfterItsBoundWithNoOutcomeAndLetsTheToastGo) {
    // The same toast never answered, awaited for 100 ms and for the default time.
    rig::App brief({std::chrono::milliseconds(100), 256}), patient;
    for (rig::App* app : {&brief, &patient}) {
        ASSERT_TRUE(app->call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(kListener)}}));
        ASSERT_TRUE(app->call("plugin:notification|notify", {{"options", {{"title", "never answered"}}}}));
        ASSERT_TRUE(app->toasts->wait_for(1));
        ASSERT_TRUE(app->toasts->had_receiver(0));
    }
    // waiting() reports whether the notification thread is alive and how many toasts it awaits.
    // Once the 100 ms bound has passed, the brief app's thread ends.
    ASSERT_TRUE(within_seconds([&] { return !brief.notifications->waiting().thread; }))
        << "the notification thread still waits";
    EXPECT_EQ(brief.notifications->waiting().toasts, 0u);
    // watched(i) tells whether toast i still has handlers attached. After the bound, the toast is
    // released and a click finds no one.
    EXPECT_FALSE(brief.toasts->watched(0)) << "the toast objects were not let go";
    EXPECT_FALSE(brief.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}}));

    // Meanwhile the other still waits, and a late click still arrives.
    EXPECT_TRUE(patient.notifications->waiting().thread);
    EXPECT_EQ(patient.notifications->waiting().toasts, 1u);
    // Under the default bound, the same toast is still awaited, so a late click is delivered.
    ASSERT_TRUE(patient.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}}));
    auto& w = patient.window("main");
    EXPECT_TRUE(patient.backend->pump_until([&] { return rig::received(w, kListener).has_value(); }));
    // Once the last awaited toast is answered, nothing remains to wait for and the thread ends.
    EXPECT_TRUE(within_seconds([&] { return !patient.notifications->waiting().thread; }));
    EXPECT_FALSE(patient.toasts->watched(0));
}

TEST(ToastWaits, AFloodShowsEveryToastWithOneThreadAndAwaitsOnlyTheNewest) {
    constexpr size_t kMost = 8;
    constexpr int kFlood = 300;
    // A ten-minute bound keeps time out of this test: only the limit of kMost awaited toasts can
    // release toasts here.
    rig::App app({std::chrono::minutes(10), kMost});
    auto& w = app.window("main");
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(kListener)}}));
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"id", i}, {"title", "n"}}}}));
    // Every one of the 300 toasts is shown, even though only a few stay awaited.
    ASSERT_TRUE(within_seconds([&] { return app.toasts->shown().size() == size_t(kFlood); })) << "a toast was not shown";
    // Awaiting settles at kMost, because older toasts are let go as newer ones arrive.
    ASSERT_TRUE(within_seconds([&] { return app.notifications->waiting().toasts == kMost; }));
    EXPECT_TRUE(app.notifications->waiting().thread);

    // The toasts still awaited are the newest; a click on each of them is
    // delivered, one on any older one is not heard.
    std::vector<size_t> awaited;
    for (size_t i = 0; i < size_t(kFlood); ++i)
        if (app.toasts->watched(i)) awaited.push_back(i);
    ASSERT_EQ(awaited.size(), kMost);
    for (size_t i : awaited) EXPECT_TRUE(app.toasts->answer(i, {ToastOutcome::Kind::Activated, "", 0, {}}));
    // Toasts 0 to 19 are far older than the newest eight (292 to 299), so none of them is watched
    // and each answer returns false.
    for (size_t i = 0; i < 20; ++i) EXPECT_FALSE(app.toasts->answer(i, {ToastOutcome::Kind::Activated, "", 0, {}}));
    // A delivery script starts with the receiver name, an opening parenthesis, the channel id and
    // a comma.
    const std::string head = std::string(shell::kPageReceiver) + "(" + std::to_string(kListener) + ", ";
    std::set<int> ids;
    app.backend->pump_until([&] {
        ids.clear();
        for (auto& s : w.scripts)
            if (s.rfind(head, 0) == 0)
                ids.insert(json::parse(s.substr(head.size(), s.size() - head.size() - 1))["notification"]["id"].get<int>());
        return ids.size() >= kMost;
    });
    std::set<int> newest;
    // Ids equal the loop index, so the newest eight are 292 through 299.
    for (int i = kFlood - int(kMost); i < kFlood; ++i) newest.insert(i);
    EXPECT_EQ(ids, newest);
    // With every awaited toast answered, the thread ends.
    EXPECT_TRUE(within_seconds([&] { return !app.notifications->waiting().thread; }));
}

TEST(NotificationCommands, ArgumentsAreCheckedWithTheBridgeTexts) {
    rig::App app;
    // Each case pairs a command and its payload with the exact rejection text the bridge must
    // return.
    struct Case {
        const char* cmd;
        json payload;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"register_listener", {{"handler", channel(1)}}, "command register_listener missing required key event"},
             {"register_listener", {{"event", "x"}}, "command register_listener missing required key handler"},
             {"register_listener", {{"event", 1}, {"handler", channel(1)}},
              "invalid args `event` for command `register_listener`: invalid type: number, expected a string"},
             {"register_listener", {{"event", "x"}, {"handler", 5}},
              "invalid args `handler` for command `register_listener`: expected a channel"},
             {"remove_listener", {{"event", "x"}}, "command remove_listener missing required key channelId"},
             {"remove_listener", {{"event", "x"}, {"channelId", -1}},
              "invalid args `channelId` for command `remove_listener`: invalid type: number, expected an unsigned integer"},
             {"register_action_types", json::object(), "command register_action_types missing required key types"},
             {"remove_active", {{"notifications", "all"}},
              "invalid args `notifications` for command `remove_active`: invalid type: string, expected an array or null"},
         }) {
        auto a = app.call(std::string("plugin:notification|") + c.cmd, c.payload);
        ASSERT_TRUE(a) << c.cmd;
        EXPECT_FALSE(a->resolved) << c.cmd;
        EXPECT_EQ(a->value, c.text);
    }
    // A types entry without actions is refused. Only the prefix is checked, so the reader's detail
    // may change.
    auto bad_types = app.call("plugin:notification|register_action_types", {{"types", {{{"id", "t"}}}}});
    ASSERT_TRUE(bad_types);
    EXPECT_EQ(bad_types->value.get<std::string>().rfind("invalid args `types` for command `register_action_types`: ", 0),
              0u);
    // remove_active without any payload resolves, since its notifications argument may be absent.
    auto none = app.call("plugin:notification|remove_active");
    ASSERT_TRUE(none && none->resolved);
}

// ---- The page's own Notification objects -------------------------------------

std::optional<json> wait_received(rig::App& app, uint32_t id) {
    // Pumps the UI loop until channel id in window main has received something; empty if it never
    // does.
    std::optional<json> got;
    app.backend->pump_until([&] { return (got = rig::received(app.window("main"), id)).has_value(); });
    return got;
}

// Builds a notify payload whose events channel belongs to a page-side Notification object.
json notify_with_events(uint32_t events, const std::string& title) {
    return {{"options", {{"title", title}}}, {"events", channel(events)}};
}

// focus raises the window only right after a click on a toast, and only once per click.
TEST(NotificationEvents, AClickReachesTheObjectAndGrantsOneFocusRightAfter) {
    rig::App app;
    // Nothing was clicked: focus() does nothing.
    ASSERT_TRUE(app.call("plugin:notification|focus")->resolved);
    app.settle();
    // raised counts how often the app brought the main window forward.
    EXPECT_EQ(app.raised, 0);

    // A toast the object listens to is awaited though no page listens for actions.
    auto a = app.call("plugin:notification|notify", notify_with_events(500, "Hi"));
    ASSERT_TRUE(a && a->resolved);
    ASSERT_TRUE(app.toasts->wait_for(1));
    // An events channel alone makes the toast awaited, without any action listener.
    ASSERT_TRUE(app.toasts->had_receiver(0));
    ASSERT_TRUE(app.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}}));
    EXPECT_EQ(wait_received(app, 500), json({{"type", "click"}}));
    app.settle();
    EXPECT_EQ(app.raised, 0) << "a click alone never brings the window forward";

    ASSERT_TRUE(app.call("plugin:notification|focus")->resolved);
    app.settle();
    EXPECT_EQ(app.raised, 1);
    ASSERT_TRUE(app.call("plugin:notification|focus")->resolved);  // once only
    app.settle();
    EXPECT_EQ(app.raised, 1);
}

TEST(NotificationEvents, FocusCountsOnlyFromTheClickedDocumentAndOnlyForAWhile) {
    // The second App argument is the time after a click during which focus still counts, 200 ms
    // here.
    rig::App app({}, std::chrono::milliseconds(200));
    auto& w = app.window("main");
    for (uint32_t events : {501u, 502u}) {
        ASSERT_TRUE(app.call("plugin:notification|notify", notify_with_events(events, "x")));
    }
    ASSERT_TRUE(app.toasts->wait_for(2));
    ASSERT_TRUE(app.toasts->answer(0, {ToastOutcome::Kind::Activated, "", 0, {}}));
    ASSERT_TRUE(wait_received(app, 501));
    // Sleeping 300 ms passes the 200 ms allowance.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(app.call("plugin:notification|focus")->resolved);
    app.settle();
    EXPECT_EQ(app.raised, 0) << "too late";

    ASSERT_TRUE(app.toasts->answer(1, {ToastOutcome::Kind::Activated, "", 0, {}}));
    ASSERT_TRUE(wait_received(app, 502));
    // The grant belongs to the document that was clicked, so a new document asking loses it.
    w.begin_document();  // the page moved on before it asked
    ASSERT_TRUE(app.call("plugin:notification|focus")->resolved);
    app.settle();
    EXPECT_EQ(app.raised, 0) << "another document";
}

TEST(NotificationEvents, DismissalReachesOnlyTheObjectAndActionListenersHearWhatTheyAlwaysHeard) {
    rig::App app;
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(70)}}));
    ASSERT_TRUE(app.call("plugin:notification|notify", notify_with_events(503, "gone")));
    ASSERT_TRUE(app.call("plugin:notification|notify", notify_with_events(504, "tapped")));
    ASSERT_TRUE(app.toasts->wait_for(2));
    // A dismissal sends close to the object's channel and nothing to the action listener.
    ASSERT_TRUE(app.toasts->answer(0, {ToastOutcome::Kind::Dismissed, "", 2, {}}));
    EXPECT_EQ(wait_received(app, 503), json({{"type", "close"}}));
    app.settle();
    EXPECT_FALSE(rig::received(app.window("main"), 70));

    ASSERT_TRUE(app.toasts->answer(1, {ToastOutcome::Kind::Activated, "", 0, {}}));
    EXPECT_EQ(wait_received(app, 504), json({{"type", "click"}}));
    auto event = wait_received(app, 70);
    ASSERT_TRUE(event);
    // The body click reaches both the object, as click, and the listener, as tap with the full
    // record.
    EXPECT_EQ((*event)["actionId"], "tap");
    EXPECT_EQ((*event)["notification"]["title"], "tapped");
    EXPECT_EQ((*event)["notification"].size(), 23u);
    EXPECT_EQ(app.raised, 0);

    // events must be a channel value; a plain string is refused with the bridge text.
    auto bad = app.call("plugin:notification|notify", {{"options", {{"title", "x"}}}, {"events", "x"}});
    ASSERT_TRUE(bad && !bad->resolved);
    EXPECT_EQ(bad->value, "invalid args `events` for command `notify`: expected a channel");
}

// Once the page that listened is gone, a click on the toast body raises the window instead of
// reaching a channel.
TEST(NotificationEvents, AClickNoPageHearsAnyMoreShowsTheWindow) {
    rig::App app;
    auto& w = app.window("main");
    for (uint32_t events : {505u, 506u, 507u}) ASSERT_TRUE(app.call("plugin:notification|notify", notify_with_events(events, "x")));
    ASSERT_TRUE(app.toasts->wait_for(3));
    w.begin_document();  // reloaded: the objects are gone
    ASSERT_TRUE(app.toasts->answer(0, {ToastOutcome::Kind::Dismissed, "", 2, {}}));
    ASSERT_TRUE(app.toasts->answer(1, {ToastOutcome::Kind::Activated, "yes", 0, {}}));
    app.settle();
    // Only a body click raises the window; a dismissal or a button press does nothing.
    EXPECT_EQ(app.raised, 0) << "a dismissal or a button shows nothing";
    ASSERT_TRUE(app.toasts->answer(2, {ToastOutcome::Kind::Activated, "", 0, {}}));
    EXPECT_TRUE(app.backend->pump_until([&] { return app.raised == 1; }));
    // The old document's channel received nothing.
    EXPECT_FALSE(rig::received(w, 507));

    // The same for a toast awaited for an action listener whose page has gone.
    ASSERT_TRUE(app.call("plugin:notification|register_listener", {{"event", "actionPerformed"}, {"handler", channel(71)}}));
    ASSERT_TRUE(app.call("plugin:notification|notify", {{"options", {{"title", "y"}}}}));
    ASSERT_TRUE(app.toasts->wait_for(4));
    // The listener's document is replaced after the toast is shown, so its click also falls back
    // to raising the window.
    w.begin_document();
    ASSERT_TRUE(app.toasts->answer(3, {ToastOutcome::Kind::Activated, "", 0, {}}));
    EXPECT_TRUE(app.backend->pump_until([&] { return app.raised == 2; }));
}

// close withdraws the toast tied to the given events channel. An unknown channel still resolves
// but touches nothing.
TEST(NotificationEvents, CloseTakesTheObjectsToastAwayAndNoOther) {
    rig::App app;
    for (uint32_t events : {510u, 511u}) ASSERT_TRUE(app.call("plugin:notification|notify", notify_with_events(events, "x")));
    ASSERT_TRUE(app.toasts->wait_for(2));
    for (uint32_t other : {512u, 511u}) {  // an unknown channel, then the second toast's
        auto a = app.call("plugin:notification|close", {{"events", channel(other)}});
        ASSERT_TRUE(a && a->resolved);
    }
    // Withdrawing also releases the toast, so it is no longer watched.
    EXPECT_TRUE(within_seconds([&] { return app.toasts->withdrawn(1) && !app.toasts->watched(1); }));
    EXPECT_FALSE(app.toasts->withdrawn(0));
    EXPECT_TRUE(app.toasts->watched(0));
    // Only the page's own: the same channel id from another document is another channel.
    app.window("main").begin_document();
    // A new document's channel 510 is a different channel from the old one, so toast 0 stays.
    ASSERT_TRUE(app.call("plugin:notification|close", {{"events", channel(510)}})->resolved);
    app.settle();
    EXPECT_FALSE(app.toasts->withdrawn(0));

    auto missing = app.call("plugin:notification|close");
    ASSERT_TRUE(missing && !missing->resolved);
    EXPECT_EQ(missing->value, "command close missing required key events");
}

TEST(NotificationShim, IsRegisteredForWindows) {
    // The service is built with a null argument only to read its init scripts.
    tavolin::services::NotificationService service(nullptr);
    auto scripts = service.init_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The script's platform placeholder is replaced, here by the flag marking windows as true.
    EXPECT_EQ(scripts[0].find("__TEMPLATE_windows__"), std::string::npos);
    EXPECT_NE(scripts[0].find("var windows = true;"), std::string::npos);
}

}  // namespace
