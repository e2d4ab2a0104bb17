// The tray's two kinds of host on Linux, as tray.cpp drives them: a
// StatusNotifierItem on the session bus (what current desktops show) and an
// XEmbed status icon (older X11 trays). Only one of them shows at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform.h"

namespace shell::gtk {

// What either kind reports back to the tray.
struct TrayRoutes {
    std::function<void(const std::string& item_id)> pick;  // a menu item was chosen
    std::function<void(const TrayEvent&)> click;           // the icon was clicked
    std::function<void()> menu;                            // the host asks us to show the menu ourselves
    std::function<void()> changed;                         // a host came or went
};

// The XEmbed status icon with its menu (status_icon.cpp).
class StatusIcon {
public:
    virtual ~StatusIcon() = default;
    // Wanted: docked in an XEmbed tray, or waiting for one to appear.
    virtual void set_wanted(bool wanted) = 0;
    // An XEmbed tray holds the icon now.
    virtual bool embedded() const = 0;
    virtual void set_checked(std::string_view item_id, bool checked) = 0;
    virtual void set_icon(const Icon& icon) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
    // Opens the menu at the pointer.
    virtual void popup_menu() = 0;
};

Result<std::unique_ptr<StatusIcon>> make_status_icon(const TrayConfig& config, TrayRoutes routes);

// The StatusNotifierItem with its com.canonical.dbusmenu menu
// (status_notifier.cpp). It registers with every StatusNotifierWatcher that
// appears on the session bus, for as long as the app runs.
class StatusNotifier {
public:
    virtual ~StatusNotifier() = default;
    // A watcher took the item and says a host is there to show it.
    virtual bool shown() const = 0;
    // The first answer is in: whether a watcher is there, and if so, whether
    // a host shows the item.
    virtual bool settled() const = 0;
    virtual void set_checked(std::string_view item_id, bool checked) = 0;
    // Draws the badge over each of the item's pixmaps.
    virtual void set_badge(const std::optional<Badge>& badge) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
};

// Starts the item; its answers come later, on the main loop.
std::unique_ptr<StatusNotifier> start_status_notifier(const TrayConfig& config, TrayRoutes routes);

}  // namespace shell::gtk
