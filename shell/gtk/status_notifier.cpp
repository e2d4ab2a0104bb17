// The tray as current Linux desktops show it: a StatusNotifierItem
// (org.kde.StatusNotifierItem) with its menu exported as com.canonical.dbusmenu,
// spoken directly over GDBus. The item owns a bus name of its own and
// registers it with org.kde.StatusNotifierWatcher whenever a watcher appears;
// whether a host shows it is the watcher's IsStatusNotifierHostRegistered,
// read again on each of the watcher's host signals.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/gobject.h"
#include "shell/badge.h"
#include "shell/gtk/tray.h"
#include "shell/icon_scale.h"
#include "shell/log.h"

namespace shell::gtk {

namespace {

// The watcher is reached by its well-known name and this path. The item and menu paths are where
// this process registers its own two objects on its own connection.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The item's Menu property returns this path, which is how a host finds the exported dbusmenu
// object.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// A watcher that does not answer must not hold the tray's decision for long.
constexpr int kCallTimeoutMs = 5000;
// Sizes a panel picks from (it scales the nearest itself); the icon's own
// size is always offered too.
constexpr uint32_t kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// Both exported interfaces, parsed once by interface_info and passed to each object's
// registration. on_method and on_property answer only the members named here. Every property is
// read-only, so the shared vtable needs no setter.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/>
   <arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/>
   <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/>
   <arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/>
   <arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/>
   <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/>
   <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/>
   <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

// The parsed node is kept for the life of the process and never freed. If parsing failed, every
// lookup gives null, neither object is registered, and on_bus settles as not shown.
GDBusInterfaceInfo* interface_info(const char* name) {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // for the process
    return node ? g_dbus_node_info_lookup_interface(node, name) : nullptr;
}

// One image of the icon as the protocol carries it: ARGB32 in network byte order.
GVariant* pixmap(const Icon& icon) {
    // The output has the input's length. Each 4-byte group moves alpha to the front: bytes
    // (10,20,30,255) become (255,10,20,30). A trailing partial group stays zero.
    std::vector<uint8_t> argb(icon.rgba.size());
    for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        argb[i] = icon.rgba[i + 3];
        argb[i + 1] = icon.rgba[i];
        argb[i + 2] = icon.rgba[i + 1];
        argb[i + 3] = icon.rgba[i + 2];
    }
    // Element size 1. The fixed array copies the bytes, so argb may go out of scope once the
    // variant exists.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The tuple is floating, and the builder in pixmaps consumes it.
    return g_variant_new("(ii@ay)", gint32(icon.width), gint32(icon.height), bytes);
}

// Each size with the badge drawn at that size, so that it stays legible.
GVariant* pixmaps(const Icon& icon, const std::optional<Badge>& badge) {
    // Gives a copy with the badge drawn on it, or the image unchanged when there is no badge.
    auto marked = [&](const Icon& image) { return badge ? add_badge(image, *badge) : image; };
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    // Scaled copies are made only for a square icon, and only at listed sizes strictly below its
    // width, so nothing is upscaled. A 48×48 icon yields 16, 22, 24 and 32, then the original.
    if (icon.width == icon.height)
        for (uint32_t size : kPixmapSizes)
            if (size < icon.width) g_variant_builder_add_value(&list, pixmap(marked(scale_icon(icon, size, size))));
    // The original is offered only when its buffer holds exactly width×height×4 bytes. A
    // non-square icon with a wrong buffer gives an empty list.
    if (icon.width && icon.height && icon.rgba.size() == size_t{icon.width} * icon.height * 4)
        g_variant_builder_add_value(&list, pixmap(marked(icon)));
    // Floating. Each caller ref-sinks it into pixmaps_.
    return g_variant_builder_end(&list);
}

// dbusmenu marks a mnemonic with '_'; ours are plain labels.
std::string menu_label(const std::string& label) {
    // Each underscore is doubled so the host shows it literally: "Save_As" becomes "Save__As".
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// Answers the call with InvalidArgs. The invocation is consumed, so each caller returns right
// after.
void return_invalid(GDBusMethodInvocation* call, const char* what) {
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s", what);
}

// The item's whole life runs through these steps. start asks for the session bus. on_bus registers
// both objects, subscribes to the watcher's signals and claims the bus name. Acquiring the name
// starts a watch on the watcher. Each appearance registers the item, and the host question is then
// read. Every outcome ends in settle, which tells the program through routes_.changed. Hosts reach
// the item through on_method and on_property.
class Notifier final : public StatusNotifier {
public:
    // title_ and tooltip_ both start from the configured tooltip. title_ never changes afterwards.
    Notifier(const TrayConfig& config, TrayRoutes routes)
        : menu_(config.menu),
          icon_(config.icon),
          title_(config.tooltip),
          tooltip_(config.tooltip),
          menu_on_left_click_(config.menu_on_left_click),
          routes_(std::move(routes)),
          cancel_(adopt(g_cancellable_new())) {
        // The unbadged list is ready so that IconPixmap can answer before any badge is set.
        pixmaps_.reset(g_variant_ref_sink(pixmaps(icon_, std::nullopt)));
        const char* program = g_get_prgname();
        // Falls back to "tray" when the program name is unset or empty.
        id_ = program && *program ? program : "tray";
        // The pid makes the name unique per process, while the suffix is fixed. Two Notifiers in
        // one process ask for the same name, and with DO_NOT_QUEUE only one of them owns it.
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    }

    // Cancelling comes first: every async callback checks for G_IO_ERROR_CANCELLED before touching
    // this. The watch, ownership, subscription and objects are then released, so GDBus has no
    // handler left pointing here.
    ~Notifier() override {
        g_cancellable_cancel(cancel_.get());
        if (watch_) g_bus_unwatch_name(watch_);
        if (owner_) g_bus_unown_name(owner_);
        if (bus_) {
            if (signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), signals_);
            if (item_object_) g_dbus_connection_unregister_object(bus_.get(), item_object_);
            if (menu_object_) g_dbus_connection_unregister_object(bus_.get(), menu_object_);
        }
    }

    // Called once, right after construction, by start_status_notifier. Nothing is registered,
    // shown or settled until the callback runs.
    void start() {
        g_bus_get(
            G_BUS_TYPE_SESSION, cancel_.get(),
            [](GObject*, GAsyncResult* result, gpointer self) {
                GErrorBox error;
                GDBusConnection* bus = g_bus_get_finish(result, error.out());
                // Cancelled means the Notifier is being destroyed, so self must not be used.
                if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
                // Any other failure leaves bus null, and on_bus settles as not shown.
                if (!bus) log("tray: no session bus: ", error.message());
                static_cast<Notifier*>(self)->on_bus(bus);
            },
            this);
    }

    // Shown needs both a registration accepted by the current watcher and a host that the watcher
    // reports. Settled says at least one outcome has arrived.
    bool shown() const override { return registered_ && host_; }
    bool settled() const override { return settled_; }

    // Finds the check item by id. An unchanged state emits nothing. Before the bus exists the new
    // state is only stored, and later GetLayout calls report it.
    void set_checked(std::string_view id, bool checked) override {
        for (size_t i = 0; i < menu_.size(); ++i) {
            if (menu_[i].id != id || menu_[i].kind != MenuItem::Kind::Check) continue;
            if (menu_[i].checked == checked) return;
            menu_[i].checked = checked;
            if (!bus_) return;
            GVariantBuilder updated;
            g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
            // item_id(i) and i + 1 are the same id. The empty name list makes properties return
            // everything, so the host receives label, enabled and toggle state together; no
            // properties are removed.
            g_variant_builder_add_value(&updated, g_variant_new("(i@a{sv})", item_id(i), properties(i + 1, {})));
            g_dbus_connection_emit_signal(bus_.get(), nullptr, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
                                          g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                                                        g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
                                          nullptr);
            return;
        }
    }

    // Every size is rebuilt with the badge drawn at that size; std::nullopt restores the plain
    // list. NewIcon makes hosts read IconPixmap again.
    void set_badge(const std::optional<Badge>& badge) override {
        pixmaps_.reset(g_variant_ref_sink(pixmaps(icon_, badge)));
        emit("NewIcon");
    }

    // Hosts re-read ToolTip, whose title field carries tooltip_.
    void set_tooltip(const std::string& tooltip) override {
        if (tooltip == tooltip_) return;
        tooltip_ = tooltip;
        emit("NewToolTip");
    }

private:
    // Argument-less broadcast signals of the item interface. They are dropped silently before the
    // bus is connected.
    void emit(const char* signal) {
        if (bus_)
            g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
    }

    // ---- Finding a host -----------------------------------------------------

    void settle(bool registered, bool host) {
        // Every outcome, failure included, ends here, so the program hears each one. The same
        // values can arrive repeatedly, once per host signal.
        registered_ = registered;
        host_ = host;
        settled_ = true;
        routes_.changed();
    }

    // Null means no session bus. The objects are registered before the name is claimed, so a
    // watcher given the name can query them at once.
    void on_bus(GDBusConnection* bus) {
        if (!bus) return settle(false, false);
        // Takes the reference returned by g_bus_get_finish.
        bus_ = adopt(bus);
        // One vtable and one user pointer serve both objects; the handlers tell them apart by
        // interface name.
        static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
        item_object_ = g_dbus_connection_register_object(bus, kItemPath, interface_info(kItemInterface), &vtable,
                                                         this, nullptr, nullptr);
        menu_object_ = g_dbus_connection_register_object(bus, kMenuPath, interface_info(kMenuInterface), &vtable,
                                                         this, nullptr, nullptr);
        // A failed registration settles as not shown. Whatever did register stays until the
        // destructor.
        if (!item_object_ || !menu_object_) return settle(false, false);
        // Every signal of the watcher: its host signals and, from watchers
        // that send it, PropertiesChanged.
        signals_ = g_dbus_connection_signal_subscribe(bus, kWatcherName, nullptr, nullptr, kWatcherPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
        // With DO_NOT_QUEUE, a name already owned by someone else calls on_name_lost instead of
        // waiting in line.
        owner_ = g_bus_own_name_on_connection(bus, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                              on_name_acquired, on_name_lost, this, nullptr);
    }

    // watch_ guards against starting a second watch if the name is acquired again.
    static void on_name_acquired(GDBusConnection* bus, const char*, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        if (n->watch_) return;
        // Told at once whether a watcher is there, then of every change.
        n->watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, on_watcher_vanished, self, nullptr);
    }

    // The epoch bump drops answers to watcher calls still in flight. Then the item reports as not
    // shown.
    static void on_name_lost(GDBusConnection*, const char*, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        ++n->epoch_;
        n->settle(false, false);
    }

    // Bumping the epoch discards answers meant for an earlier watcher. Clearing registered_ makes
    // on_watcher_signal ignore host signals until this registration is answered.
    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        ++n->epoch_;
        n->registered_ = false;
        // A new watcher knows nothing of us, even when one was there before.
        n->call(kWatcherInterface, "RegisterStatusNotifierItem", g_variant_new("(s)", n->bus_name_.c_str()), nullptr,
                [n](GVariant* reply) {
                    // A refused or unanswered registration settles as not shown. On success the
                    // host question is asked at once rather than waiting for a host signal.
                    if (!reply) return n->settle(false, false);
                    n->registered_ = true;
                    n->read_host();
                });
    }

    // settled_ stays true. A later appearance starts registration again from the beginning.
    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        ++n->epoch_;
        n->settle(false, false);
    }

    // The subscription matches only sender and path, so every member of the watcher arrives here.
    // Only the three listed trigger a re-read, and only once registered.
    static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* member,
                                  GVariant*, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        std::string_view signal = member;
        if (n->registered_ && (signal == "StatusNotifierHostRegistered" || signal == "StatusNotifierHostUnregistered" ||
                               signal == "PropertiesChanged"))
            n->read_host();
    }

    // Uses the standard Properties.Get. A missing reply or a value that is not a boolean counts as
    // no host, and registered_ is passed through unchanged.
    void read_host() {
        call("org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
             [this](GVariant* reply) {
                 bool host = false;
                 if (reply) {
                     // Both wrappers release their references when the lambda returns.
                     Variant value(g_variant_get_child_value(reply, 0));
                     Variant inner(g_variant_get_variant(value.get()));
                     host = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
                 }
                 settle(registered_, host);
             });
    }

    // A call to the watcher whose answer (nothing on failure) counts only
    // while the same watcher is there.
    struct Call {
        // Not owned. The callback returns before touching it when the call was cancelled, which
        // the destructor does.
        Notifier* self;
        // The epoch at the moment of the call, compared again when the answer comes back.
        unsigned epoch;
        std::function<void(GVariant*)> done;
    };

    // Every call goes to the watcher's name and path. NO_AUTO_START keeps the bus from launching a
    // watcher, and kCallTimeoutMs bounds the wait. The heap Call is handed to GDBus and taken back
    // by the callback, which frees it on every path.
    void call(const char* interface, const char* method, GVariant* arguments, const GVariantType* reply_type,
              std::function<void(GVariant*)> done) {
        auto pending = std::make_unique<Call>(Call{this, epoch_, std::move(done)});
        g_dbus_connection_call(
            bus_.get(), kWatcherName, kWatcherPath, interface, method, arguments, reply_type,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GErrorBox error;
                // Null on error. The wrapper takes ownership of a real reply.
                Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
                // Checked before anything else, because self may already be destroyed.
                if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
                // Errors are only logged. done still runs with null, and each caller treats null
                // as failure.
                if (error) log("tray: the StatusNotifierWatcher did not answer: ", error.message());
                // The watcher changed, or the name was lost, since the call was made. The answer
                // is dropped without calling done.
                if (call->epoch != call->self->epoch_) return;
                call->done(reply.get());
            },
            pending.release());
    }

    // ---- The item and its menu ----------------------------------------------

    static int item_id(size_t index) { return int(index) + 1; }  // 0 is the menu's root

    // The item for a dbusmenu id; nothing for the root or an unknown id.
    const MenuItem* item(int id) const {
        // Ids are 1-based indexes into menu_: id 3 is menu_[2]. Zero, negative ids and ids past
        // the end give null.
        if (id < 1 || size_t(id) > menu_.size()) return nullptr;
        return &menu_[size_t(id) - 1];
    }

    // One id's a{sv}. An empty names list means all properties. The root gets only
    // children-display, an unknown id an empty dictionary, a separator only type. A checked check
    // item asked for just "label" yields only the label. The result is floating.
    GVariant* properties(int id, const std::vector<std::string>& names) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        auto wanted = [&](const char* name) {
            return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
        };
        auto add_string = [&](const char* name, const std::string& value) {
            if (wanted(name)) g_variant_builder_add(&props, "{sv}", name, g_variant_new_string(value.c_str()));
        };
        if (id == 0) {
            add_string("children-display", "submenu");
        } else if (const MenuItem* it = item(id)) {
            if (it->kind == MenuItem::Kind::Separator) {
                add_string("type", "separator");
            } else {
                add_string("label", menu_label(it->label));
                if (wanted("enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(it->enabled));
                if (it->kind == MenuItem::Kind::Check) {
                    add_string("toggle-type", "checkmark");
                    if (wanted("toggle-state"))
                        g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(it->checked ? 1 : 0));
                }
            }
        }
        return g_variant_builder_end(&props);
    }

    // (ia{sv}av): the node, and its children while depth allows (-1: all).
    GVariant* layout(int id, int depth, const std::vector<std::string>& names) const {
        // Only the root has children, so a request for an item returns it with an empty list.
        // Depth 0 gives the root alone, and depth 1 the root and its items. A negative depth stays
        // negative and means every level.
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == 0 && depth != 0)
            for (size_t i = 0; i < menu_.size(); ++i)
                g_variant_builder_add(&children, "v", layout(item_id(i), depth < 0 ? depth : depth - 1, names));
        // Floating. It is consumed by the enclosing child variant or by the reply.
        return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
    }

    // Copies an "as" variant into owned strings, so the results outlive the arguments.
    static std::vector<std::string> strings(GVariant* array) {
        std::vector<std::string> out;
        GVariantIter it;
        g_variant_iter_init(&it, array);
        const char* s = nullptr;
        while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
        return out;
    }

    // A pick reaches the program once the host's call is answered, so that a
    // Quit does not leave the host waiting for a reply that never comes.
    void pick_after_reply(const std::string& id) {
        // The id is copied so the callback does not depend on the caller's storage.
        struct Pick {
            Notifier* self;
            std::string id;
        };
        auto pending = std::make_unique<Pick>(Pick{this, id});
        // The caller has already returned its reply. Flushing puts that reply on the wire before
        // the program acts on the pick.
        g_dbus_connection_flush(
            bus_.get(), cancel_.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
                GErrorBox error;
                g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, error.out());
                // Cancelled only when the tray is gone; any other failure
                // still leaves the pick to be made.
                if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
                // Runs after any error except cancellation.
                pick->self->routes_.pick(pick->id);
            },
            pending.release());
    }

    // The id of the item a click on id picks; nothing when it picks none.
    const MenuItem* clickable(int id) const {
        // Separators and items disabled in menu_ pick nothing, even when a host sends a click for
        // them.
        const MenuItem* it = item(id);
        if (!it || it->kind == MenuItem::Kind::Separator || !it->enabled) return nullptr;
        return it;
    }

    // Each branch must answer the invocation exactly once, with a value or an error, on every
    // path.
    void menu_method(const std::string& method, GVariant* args, GDBusMethodInvocation* call) {
        if (method == "GetLayout") {
            gint32 parent = 0, depth = 0;
            GVariant* names = nullptr;
            // The @as format gives a new reference to names, which hold releases.
            g_variant_get(args, "(ii@as)", &parent, &depth, &names);
            Variant hold(names);
            // Parent 0 is the root. Any other id must name an item.
            if (parent != 0 && !item(parent)) return return_invalid(call, "no such menu item");
            // revision_ never changes because items are never added or removed. Property changes
            // travel as ItemsPropertiesUpdated instead.
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, strings(names))));
        } else if (method == "GetGroupProperties") {
            GVariant *ids = nullptr, *names = nullptr;
            g_variant_get(args, "(@ai@as)", &ids, &names);
            Variant hold_ids(ids), hold_names(names);
            std::vector<std::string> wanted = strings(names);
            std::vector<int> which;
            gsize count = 0;
            // A view into ids, valid while hold_ids lives.
            const gint32* given = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
            for (gsize i = 0; i < count; ++i) which.push_back(given[i]);
            // An empty id list means all ids: with 3 items, 0, 1, 2 and 3.
            if (which.empty())
                for (size_t i = 0; i <= menu_.size(); ++i) which.push_back(int(i));
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            for (int id : which)
                if (id == 0 || item(id)) g_variant_builder_add(&out, "(i@a{sv})", id, properties(id, wanted));
            g_dbus_method_invocation_return_value(call, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
        } else if (method == "GetProperty") {
            gint32 id = 0;
            const char* name = nullptr;
            g_variant_get(args, "(i&s)", &id, &name);
            if (id != 0 && !item(id)) return return_invalid(call, "no such menu item");
            // Asking for a single name gives a dictionary with at most that entry. Asking for
            // toggle-state of a plain item finds nothing and returns "no such property".
            Variant props(g_variant_ref_sink(properties(id, {name})));
            GVariant* value = g_variant_lookup_value(props.get(), name, nullptr);
            if (!value) return return_invalid(call, "no such property");
            // value is a full, non-floating reference. The tuple takes its own reference, so the
            // lookup's is dropped afterwards.
            g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
            g_variant_unref(value);
        } else if (method == "Event") {
            gint32 id = 0;
            const char* event = nullptr;
            // The data and timestamp are skipped by passing null pointers.
            g_variant_get(args, "(i&svu)", &id, &event, nullptr, nullptr);
            if (id != 0 && !item(id)) return return_invalid(call, "no such menu item");
            std::string kind = event;
            // The reply goes out first. Only "clicked" on a usable item leads to a pick, and every
            // other event id is accepted and ignored.
            g_dbus_method_invocation_return_value(call, nullptr);
            if (kind == "clicked")
                if (const MenuItem* it = clickable(id)) pick_after_reply(it->id);
        } else if (method == "EventGroup") {
            GVariantIter* events = nullptr;
            // The iterator is heap-allocated and freed once the loop ends.
            g_variant_get(args, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<std::string> picks;
            gint32 id = 0;
            const char* event = nullptr;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                // Unknown ids go back as idErrors while the others are still processed. Picks wait
                // until the reply is sent, and run in the order of the events.
                if (id != 0 && !item(id)) {
                    g_variant_builder_add(&errors, "i", id);
                } else if (std::string_view(event) == "clicked") {
                    if (const MenuItem* it = clickable(id)) picks.push_back(it->id);
                }
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(call, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            for (const auto& pick : picks) pick_after_reply(pick);
        } else if (method == "AboutToShow") {
            gint32 id = 0;
            g_variant_get(args, "(i)", &id);
            if (id != 0 && !item(id)) return return_invalid(call, "no such menu item");
            // The menu never changes behind the host's back: nothing to update.
            g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
        } else if (method == "AboutToShowGroup") {
            // No item ever needs an update, so updatesNeeded is always empty. Only unknown ids
            // come back, as idErrors.
            GVariant* ids = nullptr;
            g_variant_get(args, "(@ai)", &ids);
            Variant hold(ids);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gsize count = 0;
            const gint32* given = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
            for (gsize i = 0; i < count; ++i)
                if (given[i] != 0 && !item(given[i])) g_variant_builder_add(&errors, "i", given[i]);
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_builder_end(&errors)));
        } else {
            // Any name not handled above gets UnknownMethod.
            g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s",
                                                  method.c_str());
        }
    }

    // Answers with an empty reply before the program hears anything. The coordinates are ignored.
    // Scroll, and any other method, is answered and does nothing more. Each activation reaches the
    // program as a single button-up click.
    void item_method(const std::string& method, GDBusMethodInvocation* call) {
        g_dbus_method_invocation_return_value(call, nullptr);
        // A host's left click is Activate, its middle click SecondaryActivate.
        if (method == "Activate") {
            routes_.click(TrayEvent{TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up});
        } else if (method == "SecondaryActivate") {
            routes_.click(TrayEvent{TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Up});
        } else if (method == "ContextMenu") {
            // Hosts that cannot draw the exported menu ask for ours.
            routes_.menu();
        }
    }

    // Both registered objects share this handler, so the interface name decides which set of
    // methods applies.
    static void on_method(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                          GVariant* args, GDBusMethodInvocation* call, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        if (std::string_view(interface) == kMenuInterface)
            n->menu_method(method, args, call);
        else
            n->item_method(method, call);
    }

    // Values are built from the current state on each read. Names not matched fall through to
    // UnknownProperty.
    static GVariant* on_property(GDBusConnection*, const char*, const char*, const char* interface,
                                 const char* property, GError** error, gpointer self) {
        auto* n = static_cast<Notifier*>(self);
        std::string_view name = property;
        if (std::string_view(interface) == kMenuInterface) {
            // The dbusmenu protocol version this menu reports.
            if (name == "Version") return g_variant_new_uint32(3);
            if (name == "TextDirection") return g_variant_new_string("ltr");
            if (name == "Status") return g_variant_new_string("normal");
            if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        } else {
            if (name == "Category") return g_variant_new_string("ApplicationStatus");
            if (name == "Id") return g_variant_new_string(n->id_.c_str());
            if (name == "Title") return g_variant_new_string(n->title_.c_str());
            if (name == "Status") return g_variant_new_string("Active");
            if (name == "WindowId") return g_variant_new_int32(0);
            // GDBus takes ownership of the returned value, so pixmaps_ keeps its own reference.
            if (name == "IconPixmap") return g_variant_ref(n->pixmaps_.get());
            if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
                return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
            // The icon is given only as pixmaps, so every icon name is empty.
            if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
                name == "AttentionIconName" || name == "AttentionMovieName")
                return g_variant_new_string("");
            // Fields: icon name, icon pixmaps, title, description. Only the title carries
            // tooltip_.
            if (name == "ToolTip")
                return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                     n->tooltip_.c_str(), "");
            // True asks hosts to open the menu on a left click instead of calling Activate.
            if (name == "ItemIsMenu") return g_variant_new_boolean(n->menu_on_left_click_);
            if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", property);
        return nullptr;
    }

    // The only record of item state. Dbusmenu ids are its indexes plus one.
    std::vector<MenuItem> menu_;
    Icon icon_;
    std::string title_;
    std::string tooltip_;
    bool menu_on_left_click_;
    TrayRoutes routes_;
    // The current IconPixmap list, badge included; replaced whole on each badge change.
    Variant pixmaps_;
    std::string id_;
    std::string bus_name_;
    // Reported by GetLayout and never incremented.
    uint32_t revision_ = 1;

    // Shared by every async operation, so one cancel in the destructor stops them all.
    Object<GCancellable> cancel_;
    Object<GDBusConnection> bus_;
    // GDBus handles, 0 meaning none. The destructor releases only the nonzero ones.
    guint item_object_ = 0, menu_object_ = 0, signals_ = 0, owner_ = 0, watch_ = 0;
    // Counts watchers coming and going; an answer from an earlier one is stale.
    unsigned epoch_ = 0;
    // Written only through settle, except registered_, which is also set around each registration.
    bool registered_ = false, host_ = false, settled_ = false;
};

}  // namespace

// Returns before anything is known. The outcome reaches the program later through routes_.changed,
// and the returned object must outlive every pending callback, which the destructor's cancel
// ensures.
std::unique_ptr<StatusNotifier> start_status_notifier(const TrayConfig& config, TrayRoutes routes) {
    auto notifier = std::make_unique<Notifier>(config, std::move(routes));
    notifier->start();
    return notifier;
}

}  // namespace shell::gtk
