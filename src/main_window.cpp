/*
 * Sets up the Main window. It checks for a hidden start and builds the window configuration with
 * the navigation, own-page and permission hooks, then attaches the close listener, runs the
 * first-run check and builds the tray.
 */
#include "program.h"
#include "shell/url.h"

namespace tavolin {

// An empty optional argument never matches. One equal to "--hidden", the argument the autostart
// service is given, makes the window start invisible.
bool is_hidden_start(const std::vector<std::optional<std::string>>& args) {
    for (const auto& arg : args)
        if (arg && *arg == kHiddenArgument) return true;
    return false;
}

// Microphone and camera are allowed outright; every other kind gets Default rather than a refusal.
shell::PermissionAnswer on_permission(shell::PermissionKind kind) {
    switch (kind) {
        case shell::PermissionKind::Microphone:
        case shell::PermissionKind::Camera:
            return shell::PermissionAnswer::Allow;
        default:
            return shell::PermissionAnswer::Default;
    }
}

// An invalid web-app address is fatal. A failure to create the window returns its error before the
// listener, the first-run check and the tray are set up.
shell::Status setup(shell::AppHandle& app) {
    bool hidden = is_hidden_start(app.args());

    auto address = shell::parse_url(kWebAppAddress);
    if (!address) shell::fatal("invalid web-app address: " + address.error().message);

    shell::WindowConfig config;
    config.label = kMainLabel;
    config.url = address->href();
    config.title = kProductName;
    config.inner_size = {1280, 820};
    config.min_inner_size = shell::LogicalSize{420, 600};
    config.visible = !hidden;
    config.on_navigation = on_navigation;
    config.is_own_page = is_service_page;
    config.on_permission = on_permission;
    auto window = app.create_window(std::move(config));
    if (!window) return window.error();

    attach_window_listener(*window.value());
    first_run(app);
    return build_tray(app);
}

}  // namespace tavolin
