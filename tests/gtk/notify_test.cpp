// The D-Bus toast presenter against a notification server of our own on a
// private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/services/toast.h"

namespace {

using namespace tavolin::services;

// The interface the test server answers: GetCapabilities, and Notify with app name, replaced id,
// icon, summary, body, actions, hints and timeout, returning an id, plus the two signals a
// presenter listens for; on_call unpacks Notify by this same signature.
const char* const kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// One Notify call as the server received it. Hints are kept as g_variant_print text without type
// annotations, so a string hint reads 'message-new-email' in quotes and a boolean reads true.
struct Recorded {
    std::string app_name, icon, summary, body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // printed values
    int32_t timeout = 0;
    uint32_t id = 0;
};

// A private bus and a notification server on it, for the whole test program.
class Bus {
public:
    // The first call spawns the daemon and starts the server thread; every later call, from any
    // test, reuses them until the program exits.
    static Bus& get() {
        static Bus bus;
        return bus;
    }

    // Requests the well-known name from the server thread and waits up to ten seconds for
    // on_acquired; a nonzero owner_ means it is already requested, so repeated SetUp calls do
    // nothing. on_acquired also needs lock_, which wait_for releases while waiting.
    void own() {
        std::unique_lock<std::mutex> hold(lock_);
        if (owner_) return;
        invoke([this] {
            owner_ = g_bus_own_name_on_connection(server_, "org.freedesktop.Notifications",
                                                  G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr, this, nullptr);
        });
        cv_.wait_for(hold, std::chrono::seconds(10), [this] { return owned_; });
    }

    // Drops the name and resets owner_ to 0 so that a later own() requests it again.
    void disown() {
        invoke([this] {
            g_bus_unown_name(owner_);
            owner_ = 0;
        });
        {
            std::lock_guard<std::mutex> hold(lock_);
            owned_ = false;
        }
        // The release is asynchronous: wait until the bus says so.
        for (int i = 0; i < 100; ++i) {
            GVariant* reply = g_dbus_connection_call_sync(
                server_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            // A failed or empty reply counts as still owned, so polling goes on until the bus
            // really answers false or the 100 tries run out.
            gboolean has = TRUE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            if (!has) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the notification server's name was not released";
    }

    // count is the running total of Notify calls, 1-based: a test that read calls() as 3 before
    // presenting waits for 4 and gets calls_[3], that toast's own call. Gives up after ten
    // seconds.
    std::optional<Recorded> wait_for_notify(size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!cv_.wait_for(hold, std::chrono::seconds(10), [&] { return calls_.size() >= count; })) return std::nullopt;
        return calls_[count - 1];
    }
    size_t calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_.size();
    }

    // Emitted with no destination from the server's object path and flushed, so the signal is on
    // the wire before invoke returns and reaches every listener in send order.
    void emit(const char* signal, GVariant* parameters) {
        invoke([&] {
            g_dbus_connection_emit_signal(server_, nullptr, "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", signal, parameters, nullptr);
            g_dbus_connection_flush_sync(server_, nullptr, nullptr);
        });
    }

private:
    Bus() {
        // A bus that can start no services: what is not on it stays missing.
        gchar* config_path = nullptr;
        // The configuration has no service directories, so nothing is started on demand.
        gint config_fd = g_file_open_tmp("tavolin-bus-XXXXXX.conf", &config_path, nullptr);
        const std::string config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>";
        if (config_fd < 0 || write(config_fd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) {
            ADD_FAILURE() << "cannot write the bus configuration";
            return;
        }
        close(config_fd);
        const std::string config_file = config_path;
        std::string config_arg = "--config-file=" + config_file;
        g_free(config_path);
        // --print-address=1 writes the address to standard output, which is the pipe read below;
        // --nofork keeps the spawned process the daemon itself, so daemon_ is the pid to kill.
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--nopidfile"),
                         const_cast<gchar*>("--print-address=1"), nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &daemon_,
                                      nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "cannot start dbus-daemon: " << error->message;
            return;
        }
        std::string address;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') address += c;
        close(out);
        unlink(config_file.c_str());  // read by now
        // The presenter opens "the" session bus: this one.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // Without this the daemon would outlive the test program.
        std::atexit([] { kill(Bus::get().daemon_, SIGTERM); });

        context_ = g_main_context_new();
        std::mutex ready_lock;
        std::condition_variable ready;
        bool up = false;
        // The thread makes context_ its default, so the connection's method calls and name
        // callbacks are dispatched in this loop. The constructor blocks on up, so server_ is set
        // before own() or invoke() can use it.
        std::thread([&, address] {
            g_main_context_push_thread_default(context_);
            // MESSAGE_BUS_CONNECTION registers with the bus, which gives the connection a unique
            // name so it can own names and call the bus.
            server_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            // Static, because the registration keeps pointing at the table; only method calls are
            // handled.
            static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(server_, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            GMainLoop* loop = g_main_loop_new(context_, FALSE);
            {
                std::lock_guard<std::mutex> hold(ready_lock);
                up = true;
                ready.notify_one();
            }
            // Runs until the process exits; the thread is detached.
            g_main_loop_run(loop);
        }).detach();
        std::unique_lock<std::mutex> wait(ready_lock);
        ready.wait(wait, [&] { return up; });
    }

    // Runs f on the server thread and blocks until it has finished. Job lives on the caller's
    // stack, which works because the caller does not return until done is set; if the calling
    // thread already owns the context, GLib runs the callback at once.
    template <class F>
    void invoke(F f) {
        struct Job {
            F* f;
            std::mutex lock;
            std::condition_variable cv;
            bool done = false;
        } job{&f, {}, {}, false};
        g_main_context_invoke(
            context_,
            [](gpointer data) -> gboolean {
                auto* j = static_cast<Job*>(data);
                (*j->f)();
                std::lock_guard<std::mutex> hold(j->lock);
                j->done = true;
                j->cv.notify_one();
                return G_SOURCE_REMOVE;
            },
            &job);
        std::unique_lock<std::mutex> wait(job.lock);
        job.cv.wait(wait, [&] { return job.done; });
    }

    // Runs on the server thread once the bus grants the name; wakes own().
    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        auto* bus = static_cast<Bus*>(self);
        std::lock_guard<std::mutex> hold(bus->lock_);
        bus->owned_ = true;
        bus->cv_.notify_all();
    }

    // Any method other than GetCapabilities is taken as Notify, the only other method the
    // introspection data declares.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* bus = static_cast<Bus*>(self);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            // Advertises actions, body markup and sound, the features the tests below expect the
            // presenter to use.
            const gchar* caps[] = {"actions", "body", "body-markup", "sound"};
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@as)", g_variant_new_strv(caps, 4)));
            return;
        }
        Recorded r;
        const gchar *app, *icon, *summary, *body;
        guint32 replaces;
        GVariantIter *actions, *hints;
        // The &s strings are borrowed from parameters, so they are copied into r before the call
        // returns; the replaced id is read but not kept.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      &r.timeout);
        r.app_name = app;
        r.icon = icon;
        r.summary = summary;
        r.body = body;
        const gchar* action;
        while (g_variant_iter_next(actions, "&s", &action)) r.actions.push_back(action);
        const gchar* key;
        GVariant* value;
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            gchar* printed = g_variant_print(value, FALSE);
            r.hints[key] = printed;
            g_free(printed);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        std::lock_guard<std::mutex> hold(bus->lock_);
        // Ids start at 40 and rise by one per call (the third Notify gets 42), so they are nonzero
        // and distinct, and an id plus 1000 matches no toast.
        r.id = 40 + static_cast<uint32_t>(bus->calls_.size());
        bus->calls_.push_back(r);
        bus->cv_.notify_all();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", r.id));
    }

    // owner_ is the name request id, 0 when none. lock_ guards owned_ and calls_, and cv_ wakes
    // waiters on either.
    GPid daemon_ = 0;
    GMainContext* context_ = nullptr;
    GDBusConnection* server_ = nullptr;
    guint owner_ = 0;
    bool owned_ = false;
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Recorded> calls_;
};

// Collects the one outcome a receiver hears (and counts any further ones).
struct Outcomes {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<ToastOutcome> heard;
    // The receiver captures this, so the Outcomes must outlive any toast that can still report to
    // it.
    OutcomeReceiver receiver() {
        return [this](const ToastOutcome& o) {
            std::lock_guard<std::mutex> hold(lock);
            heard.push_back(o);
            cv.notify_all();
        };
    }
    std::optional<ToastOutcome> first() {
        std::unique_lock<std::mutex> hold(lock);
        if (!cv.wait_for(hold, std::chrono::seconds(10), [&] { return !heard.empty(); })) return std::nullopt;
        return heard.front();
    }
};

ToastRequest request(std::string title, std::string body) {
    ToastRequest r;
    r.app_name = "tavolin";
    r.title = std::move(title);
    r.body = std::move(body);
    r.icon = "tavolin";
    return r;
}

// SetUp requests the name before every test because FailsWithoutANotificationServer releases it;
// each test gets a new presenter.
class Presenter : public ::testing::Test {
protected:
    void SetUp() override { Bus::get().own(); }
    std::unique_ptr<ToastPresenter> presenter = make_toast_presenter();
};

// Both no sound and a lowercase "default" send suppress-sound; "Mail" and "Call3" map to named
// sounds; "Default" sends neither hint, leaving the choice to the server.
TEST_F(Presenter, SendsTitleBodyActionsAndSoundHints) {
    struct Case {
        std::optional<std::string> sound;
        std::string hint, value;
    } cases[] = {
        {std::nullopt, "suppress-sound", "true"},
        {"default", "suppress-sound", "true"},  // names are case-sensitive
        {"Mail", "sound-name", "'message-new-email'"},
        {"Call3", "sound-name", "'phone-incoming-call'"},
        {"Default", "", ""},  // the server's own sound
    };
    size_t n = Bus::get().calls();
    for (const auto& c : cases) {
        auto r = request("Hello <you>", "World & <b>co</b>");
        r.sound = c.sound;
        r.buttons = {{"yes", "Yes"}, {"no", "No"}};
        ASSERT_TRUE(presenter->present(r, nullptr).ok());
        auto seen = Bus::get().wait_for_notify(++n);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->app_name, "tavolin");
        EXPECT_EQ(seen->summary, "Hello <you>");
        // The server renders markup, so the body's characters are escaped.
        EXPECT_EQ(seen->body, "World &amp; &lt;b&gt;co&lt;/b&gt;");
        // Actions alternate key and label: "default" opens the toast, and button-i carries button
        // i's label. A timeout of -1 leaves it to the server.
        EXPECT_EQ(seen->actions, (std::vector<std::string>{"default", "Open", "button-0", "Yes", "button-1", "No"}));
        EXPECT_EQ(seen->timeout, -1);
        EXPECT_EQ(seen->hints.count("suppress-sound") + seen->hints.count("sound-name"), c.hint.empty() ? 0u : 1u)
            << c.sound.value_or("(none)");
        if (!c.hint.empty()) {
            EXPECT_EQ(seen->hints[c.hint], c.value) << c.sound.value_or("(none)");
        }
    }
}

// The id in each button's key maps back to its arguments: "button-1" reports "no", and "default"
// reports none.
TEST_F(Presenter, ReportsTheClickedButtonOrTheToastItselfOnce) {
    struct Case {
        const char* key;
        std::string arguments;
    } cases[] = {{"button-1", "no"}, {"button-0", "yes"}, {"default", ""}};
    size_t n = Bus::get().calls();
    for (const auto& c : cases) {
        Outcomes outcomes;
        auto r = request("Hello", "");
        r.buttons = {{"yes", "Yes"}, {"no", "No"}};
        auto watch = presenter->present(r, outcomes.receiver());
        ASSERT_TRUE(watch.ok());
        auto seen = Bus::get().wait_for_notify(++n);
        ASSERT_TRUE(seen);
        // Another toast's action is not ours.
        Bus::get().emit("ActionInvoked", g_variant_new("(us)", seen->id + 1000, "button-0"));
        Bus::get().emit("ActionInvoked", g_variant_new("(us)", seen->id, c.key));
        Bus::get().emit("NotificationClosed", g_variant_new("(uu)", seen->id, 2u));
        auto outcome = outcomes.first();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, ToastOutcome::Kind::Activated);
        EXPECT_EQ(outcome->arguments, c.arguments);
        // Time for any late outcome from the close that follows the activation to arrive, so the
        // count below can catch a second report.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> hold(outcomes.lock);
        EXPECT_EQ(outcomes.heard.size(), 1u);
    }
}

// The close reason from the signal, 2 here, is reported unchanged.
TEST_F(Presenter, ReportsADismissal) {
    Outcomes outcomes;
    auto watch = presenter->present(request("Hello", ""), outcomes.receiver());
    ASSERT_TRUE(watch.ok());
    auto seen = Bus::get().wait_for_notify(Bus::get().calls());
    ASSERT_TRUE(seen);
    Bus::get().emit("NotificationClosed", g_variant_new("(uu)", seen->id, 2u));
    auto outcome = outcomes.first();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, ToastOutcome::Kind::Dismissed);
    EXPECT_EQ(outcome->reason, 2);
}

// token's only other owner is the receiver's copy, so its expiry once the watch is reset shows the
// watch let go of the receiver.
TEST_F(Presenter, AWaiterThatLetsGoHearsNothingAndLeavesNothingBehind) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> receiver_alive = token;
    bool heard = false;
    auto watch = presenter->present(request("Hello", ""), [token, &heard](const ToastOutcome&) { heard = true; });
    token.reset();
    ASSERT_TRUE(watch.ok());
    ASSERT_TRUE(watch.value());
    auto seen = Bus::get().wait_for_notify(Bus::get().calls());
    ASSERT_TRUE(seen);
    watch.value().reset();
    EXPECT_TRUE(receiver_alive.expired()) << "the receiver outlived its watch";
    Bus::get().emit("ActionInvoked", g_variant_new("(us)", seen->id, "default"));
    // A toast after it, whose outcome does arrive, marks the first one's as passed.
    Outcomes later;
    auto second = presenter->present(request("Later", ""), later.receiver());
    ASSERT_TRUE(second.ok());
    auto next = Bus::get().wait_for_notify(Bus::get().calls());
    ASSERT_TRUE(next);
    Bus::get().emit("NotificationClosed", g_variant_new("(uu)", next->id, 1u));
    // Signals arrive in the order sent, so once the later toast's outcome has been heard, the
    // first toast's action has already been handled.
    ASSERT_TRUE(later.first());
    EXPECT_FALSE(heard);
    // Without a receiver there is nothing to hold.
    auto plain = presenter->present(request("Plain", ""), nullptr);
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain.value());
}

// With no service activation on this bus, the name stays missing after release, and the error
// names the service it needed.
TEST_F(Presenter, FailsWithoutANotificationServer) {
    Bus::get().disown();
    auto st = presenter->present(request("Hello", ""), nullptr);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find("org.freedesktop.Notifications"), std::string::npos) << st.error().message;
}

}  // namespace
