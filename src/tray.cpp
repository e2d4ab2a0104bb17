/*
 * Builds the tray icon with its menu and handles its input. "open" and a left-button release show
 * the main window, "login" toggles start at login through the autostart service, and "quit" exits
 * the application. `build_tray` must run first: it stores the tray in a weak pointer that the menu
 * handler, `show_badge` and `tray_shown` lock on each use, skipping their tray work once it has
 * expired.
 */
#include "program.h"
#include "shell/log.h"
#include "src/services/services.h"

namespace tavolin {
namespace {

// Callers skip all autostart work when this yields null.
services::Autostart* autostart(shell::AppHandle& app) { return app.service_as<services::Autostart>("autostart"); }

// The menu handler's hold on the "login" check item.
std::weak_ptr<shell::Tray> login_item;

}  // namespace

shell::Status build_tray(shell::AppHandle& app) {
    // Without the service, or when the query fails, the check item starts unchecked.
    bool enabled = false;
    if (auto* a = autostart(app)) {
        auto answer = a->is_enabled();
        enabled = answer && answer.value();
    }

    using Kind = shell::MenuItem::Kind;
    shell::TrayConfig config;
    config.id = "tray";
    config.tooltip = kProductName;
    config.menu = {
        {Kind::Normal, "open", std::string("Open ") + kProductName, true, false},
        {Kind::Check, "login", "Start at login", true, enabled},
        {Kind::Separator, "", "", true, false},
        {Kind::Normal, "quit", "Quit", true, false},
    };
    config.menu_on_left_click = false;
    config.on_menu = on_tray_menu;
    config.on_event = on_tray_event;

    const auto& icon = app.context().default_window_icon;
    // The tray cannot be created without an icon, so a missing one ends the program instead of
    // returning an error.
    if (!icon) shell::fatal("the executable carries no default window icon for the tray");
    config.icon = *icon;

    auto tray = app.create_tray(std::move(config));
    if (!tray) return tray.error();
    // Only a weak reference is stored; later handlers lock it each time instead of holding the
    // tray.
    login_item = tray.value();
    return {};
}

void on_tray_menu(shell::AppHandle& app, const std::string& id) {
    if (id == "open") {
        show_main_window(app);
    } else if (id == "login") {
        auto* a = autostart(app);
        if (!a) return;
        auto enabled = a->is_enabled();
        // The toggle starts from the service's current answer, not from the check mark; a failed
        // query counts as off, so choosing the item turns it on.
        bool now_on = !(enabled && enabled.value());
        if (auto st = now_on ? a->enable() : a->disable(); !st)
            shell::log("start at login not turned ", now_on ? "on: " : "off: ", st.error().message);
        // The mark is set to the requested state, `now_on`.
        if (auto tray = login_item.lock())
            if (auto st = tray->set_checked("login", now_on); !st) shell::log("check mark not set: ", st.error().message);
    } else if (id == "quit") {
        shell::log("Quit chosen in the tray menu");
        app.exit(0);
    }
}

// With no badge the tooltip is the product name alone; otherwise it is the name, an en dash and
// the badge's description.
std::string badge_tooltip(const std::optional<shell::Badge>& badge) {
    if (!badge) return kProductName;
    return std::string(kProductName) + " \u2013 " + shell::badge_description(*badge);
}

void show_badge(shell::AppHandle&, const std::optional<shell::Badge>& badge) {
    auto tray = login_item.lock();
    if (!tray) return;
    if (auto st = tray->set_badge(badge); !st) shell::log("tray badge not drawn: ", st.error().message);
    if (auto st = tray->set_tooltip(badge_tooltip(badge)); !st) shell::log("tray tooltip not set: ", st.error().message);
}

bool tray_shown() {
    auto tray = login_item.lock();
    return tray && tray->shown();
}

// Only the release of the left button opens the window; presses and other buttons are ignored.
void on_tray_event(shell::AppHandle& app, const shell::TrayEvent& event) {
    if (event.kind == shell::TrayEvent::Kind::Click && event.button == shell::TrayEvent::Button::Left &&
        event.state == shell::TrayEvent::State::Up)
        show_main_window(app);
}

}  // namespace tavolin
