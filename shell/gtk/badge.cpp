// The unread count on the launcher: com.canonical.Unity.LauncherEntry's
// Update signal on the session bus, which docks and task managers (Dash to
// Dock, Plank, KDE's task manager) read for the installed desktop entry.
#include <gio/gio.h>

#include "shell/gtk/gobject.h"
#include "shell/log.h"
#include "src/services/badge.h"

namespace tavolin::services {

namespace {

namespace gtk = shell::gtk;

// The desktop entry as it is installed (CMakeLists.txt).
constexpr const char* kAppUri = "application://tavolin.desktop";
constexpr const char* kPath = "/com/tavolin/desktop/LauncherEntry";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

class LauncherEntry final : public BadgePort {
public:
    void show(shell::Window&, const std::optional<shell::Badge>& badge) override {
        if (!bus_) {
            // The shared connection, which the tray has opened by now.
            gtk::GErrorBox error;
            bus_ = gtk::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
            if (!bus_) {
                shell::log("launcher count: no session bus: ", error.message());
                return;
            }
        }
        // A dot has no number to show: the launcher shows none.
        const bool counted = badge && badge->count;
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "count",
                              g_variant_new_int64(counted ? gint64(*badge->count) : 0));
        g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(counted));
        gtk::GErrorBox error;
        if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, kPath, kInterface, "Update",
                                           g_variant_new("(sa{sv})", kAppUri, &properties), error.out()))
            shell::log("launcher count not sent: ", error.message());
    }

private:
    gtk::Object<GDBusConnection> bus_;
};

}  // namespace

std::unique_ptr<BadgePort> make_badge_port() { return std::make_unique<LauncherEntry>(); }

}  // namespace tavolin::services
