// Toasts on Linux: org.freedesktop.Notifications on the session bus. The
// desktop's notification server shows them; its ActionInvoked and
// NotificationClosed signals tell what the user did.
#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/gtk/gobject.h"
#include "src/services/toast.h"

namespace tavolin::services {

namespace {

using shell::Error;
using shell::Status;
namespace gtk = shell::gtk;

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;

// The Windows sound names as the freedesktop sound naming scheme has them.
const char* sound_theme_name(const std::string& src) {
    static const std::pair<const char*, const char*> table[] = {
        {"Notification.IM", "message-new-instant"},
        {"Notification.Mail", "message-new-email"},
        {"Notification.Reminder", "alarm-clock-elapsed"},
        {"Notification.SMS", "message-new-instant"},
        {"Notification.Looping.Alarm", "alarm-clock-elapsed"},
        {"Notification.Looping.Call", "phone-incoming-call"},
    };
    for (const auto& [windows, freedesktop] : table)
        if (src.find(windows) != std::string::npos) return freedesktop;
    return nullptr;
}

// One toast's waiting receiver and how its action keys map back. Owned by
// the waiter's watch; the presenter's table reaches it weakly, so a waiter
// that gives up leaves nothing behind but an entry to prune.
struct Pending {
    OutcomeReceiver receiver;
    std::vector<std::string> button_ids;
    guint32 id = 0;  // the server's, once it took the notification
};

struct Watch final : ToastWatch {
    Watch(std::shared_ptr<Pending> p, gtk::Object<GDBusConnection> bus) : pending(std::move(p)), bus(std::move(bus)) {}
    // GDBus calls may be made from any thread; nobody waits for the answer.
    void withdraw() override {
        if (!pending->id || !bus) return;
        g_dbus_connection_call(bus.get(), kBusName, kPath, kInterface, "CloseNotification",
                               g_variant_new("(u)", pending->id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               nullptr, nullptr, nullptr);
    }
    std::shared_ptr<Pending> pending;
    gtk::Object<GDBusConnection> bus;
};

// The server's signals are delivered to a main context of the presenter's
// own, run by a thread of its own: the threads that call present() run no
// loop. Notify is called from that thread too, so that a reply and the
// signals about it arrive in order and no signal can beat its receiver.
class DbusPresenter : public ToastPresenter {
public:
    shell::Result<std::unique_ptr<ToastWatch>> present(const ToastRequest& request, OutcomeReceiver receiver) override {
        std::unique_lock<std::mutex> hold(lock_);
        if (!started_) start(hold);
        if (!connection_) return Error{"no session bus: " + bus_error_};

        std::shared_ptr<Pending> pending;
        if (receiver) pending = std::make_shared<Pending>(Pending{std::move(receiver), {}});
        struct Job {
            DbusPresenter* self;
            const ToastRequest* request;
            std::shared_ptr<Pending> pending;
            Status result;
            bool done = false;
            std::mutex lock;
            std::condition_variable cv;
        } job{this, &request, pending, {}, false, {}, {}};
        hold.unlock();

        g_main_context_invoke(
            context_.get(),
            [](gpointer data) -> gboolean {
                auto* j = static_cast<Job*>(data);
                Status st = j->self->notify(*j->request, j->pending);
                std::lock_guard<std::mutex> done(j->lock);
                j->result = std::move(st);
                j->done = true;
                j->cv.notify_one();
                return G_SOURCE_REMOVE;
            },
            &job);
        std::unique_lock<std::mutex> wait(job.lock);
        job.cv.wait(wait, [&] { return job.done; });
        if (!job.result) return job.result.error();
        if (!pending) return std::unique_ptr<ToastWatch>();
        return std::unique_ptr<ToastWatch>(
            std::make_unique<Watch>(std::move(pending), gtk::retain(connection_.get())));
    }

private:
    // Opens the bus and starts the loop thread; once.
    void start(std::unique_lock<std::mutex>&) {
        started_ = true;
        context_ = GMainContextPtr(g_main_context_new());
        std::mutex ready_lock;
        std::condition_variable ready;
        bool up = false;
        std::thread([this, &ready_lock, &ready, &up] {
            g_main_context_push_thread_default(context_.get());
            gtk::GErrorBox error;
            // Signal subscriptions belong to the thread-default context.
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
            if (bus) {
                connection_ = gtk::adopt(bus);
                g_dbus_connection_signal_subscribe(bus, kBusName, kInterface, "ActionInvoked", kPath, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
                g_dbus_connection_signal_subscribe(bus, kBusName, kInterface, "NotificationClosed", kPath, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
            } else {
                bus_error_ = error.message();
            }
            GMainLoop* loop = g_main_loop_new(context_.get(), FALSE);
            {
                std::lock_guard<std::mutex> hold(ready_lock);
                up = true;
                ready.notify_one();
            }
            g_main_loop_run(loop);  // for the life of the process
        }).detach();
        std::unique_lock<std::mutex> wait(ready_lock);
        ready.wait(wait, [&] { return up; });
    }

    // Whether the server renders markup in bodies; then ours is escaped.
    bool body_markup() {
        if (markup_known_) return markup_;
        markup_known_ = true;
        gtk::Variant reply(g_dbus_connection_call_sync(connection_.get(), kBusName, kPath, kInterface,
                                                       "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
        if (!reply) return markup_;
        GVariantIter* caps = nullptr;
        g_variant_get(reply.get(), "(as)", &caps);
        const gchar* cap = nullptr;
        while (g_variant_iter_next(caps, "&s", &cap))
            if (g_strcmp0(cap, "body-markup") == 0) markup_ = true;
        g_variant_iter_free(caps);
        return markup_;
    }

    // On the presenter's thread.
    Status notify(const ToastRequest& request, const std::shared_ptr<Pending>& pending) {
        std::string body = request.body;
        if (body_markup()) {
            gtk::Chars escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
            body = escaped.get();
        }

        // The default action is the click on the toast itself; buttons get
        // keys of our own, so that no button id can pass for it.
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
        for (size_t i = 0; i < request.buttons.size(); ++i) {
            std::string key = "button-" + std::to_string(i);
            g_variant_builder_add(&actions, "s", key.c_str());
            g_variant_builder_add(&actions, "s", request.buttons[i].text.c_str());
            if (pending) pending->button_ids.push_back(request.buttons[i].action_id);
        }

        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        ToastAudio audio = toast_audio(request.sound);
        if (audio.present && audio.silent) {
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        } else if (audio.present) {
            if (const char* name = sound_theme_name(audio.src))
                g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(name));
        }
        if (const char* desktop = g_get_prgname())
            g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop));

        gint32 timeout = -1;  // the server's default
        if (request.never_expires)
            timeout = 0;
        else if (request.timeout_ms)
            timeout = static_cast<gint32>(std::min<uint32_t>(*request.timeout_ms, G_MAXINT32));

        gtk::GErrorBox error;
        gtk::Variant reply(g_dbus_connection_call_sync(
            connection_.get(), kBusName, kPath, kInterface, "Notify",
            g_variant_new("(susssasa{sv}i)", request.app_name.c_str(), guint32{0}, request.icon.c_str(),
                          request.title.c_str(), body.c_str(), &actions, &hints, timeout),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
        if (!reply) return error.error("cannot show the notification");
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        // Entries whose waiters gave up go as new ones come, so the table
        // holds little more than the toasts still awaited.
        std::erase_if(pending_, [](const auto& entry) { return entry.second.expired(); });
        if (pending) {
            pending->id = id;
            pending_[id] = pending;
        }
        return {};
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer self) {
        auto* presenter = static_cast<DbusPresenter*>(self);
        guint32 id = 0;
        ToastOutcome outcome;
        std::shared_ptr<Pending> pending;
        if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const gchar* key = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &key);
            auto it = presenter->pending_.find(id);
            if (it == presenter->pending_.end() || !(pending = it->second.lock())) return;
            outcome.kind = ToastOutcome::Kind::Activated;
            std::string k = key ? key : "";
            if (k.rfind("button-", 0) == 0) {
                size_t index = std::strtoul(k.c_str() + 7, nullptr, 10);
                if (index < pending->button_ids.size()) outcome.arguments = pending->button_ids[index];
            }
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            outcome.kind = ToastOutcome::Kind::Dismissed;
            outcome.reason = static_cast<int>(reason);
        } else {
            return;
        }
        auto it = presenter->pending_.find(id);
        if (it == presenter->pending_.end()) return;
        if (!pending) pending = it->second.lock();
        // The receiver hears one outcome: the first of action and closing.
        presenter->pending_.erase(it);
        OutcomeReceiver receiver = pending ? std::exchange(pending->receiver, nullptr) : nullptr;
        if (receiver) receiver(outcome);
    }

    struct ContextUnref {
        void operator()(GMainContext* c) const {
            if (c) g_main_context_unref(c);
        }
    };
    using GMainContextPtr = std::unique_ptr<GMainContext, ContextUnref>;

    std::mutex lock_;
    bool started_ = false;
    GMainContextPtr context_;
    gtk::Object<GDBusConnection> connection_;
    std::string bus_error_;
    // Touched on the presenter's thread only.
    std::map<guint32, std::weak_ptr<Pending>> pending_;
    bool markup_known_ = false;
    bool markup_ = false;
};

}  // namespace

std::unique_ptr<ToastPresenter> make_toast_presenter() { return std::make_unique<DbusPresenter>(); }

}  // namespace tavolin::services
