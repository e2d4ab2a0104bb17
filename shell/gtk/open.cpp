// Handing targets to the desktop through GIO: the user's default handler for
// a URI, the file manager for a folder, or a named program. Nothing here goes
// through a shell, so no character of the target can change what runs.
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "shell/gtk/gobject.h"
#include "shell/platform.h"

namespace shell {

namespace {

// Startup notification and the right screen when a display is open.
gtk::Object<GAppLaunchContext> launch_context() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    return gtk::Object<GAppLaunchContext>(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
}

Status launch_default(const std::string& uri) {
    auto context = launch_context();
    gtk::GErrorBox error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), error.out()))
        return error.error("cannot open " + uri);
    return {};
}

Status launch_path(const std::filesystem::path& path) {
    auto file = gtk::adopt(g_file_new_for_path(path.c_str()));
    gtk::Chars uri(g_file_get_uri(file.get()));
    return launch_default(uri.get());
}

}  // namespace

Status system_open(const std::string& target, const std::optional<std::string>& program) {
    if (program) {
        // The target is one argument of the program, exactly as given.
        if (program->empty()) return Error{"no program named"};
        gchar* argv[] = {const_cast<gchar*>(program->c_str()), const_cast<gchar*>(target.c_str()), nullptr};
        gtk::GErrorBox error;
        // Without DO_NOT_REAP_CHILD GLib detaches the child, so nothing is left
        // to wait for.
        if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, error.out()))
            return error.error("cannot start " + *program);
        return {};
    }

    // A URI (anything with a scheme) goes to its default handler untouched.
    if (g_uri_peek_scheme(target.c_str()) == nullptr && !target.empty()) {
        std::error_code ec;
        std::filesystem::path path(target);
        if (std::filesystem::exists(path, ec)) {
            auto absolute = std::filesystem::absolute(path, ec);
            if (ec) return Error{"cannot open " + target + ": " + ec.message(), ec.value()};
            // A folder opens in the file manager, a file in its default program.
            return launch_path(absolute.lexically_normal());
        }
    }
    if (target.empty()) return Error{"nothing to open"};
    return launch_default(target);
}

}  // namespace shell
