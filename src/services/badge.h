// The app's unread badge, set by the web app through the Badging API
// (navigator.setAppBadge, navigator.clearAppBadge). It belongs to the top
// document that set it: a new document starts without one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/badge.h"

namespace tavolin::services {

// Where a backend shows the badge beside the tray: the taskbar button's
// overlay icon (Windows), the count on the launcher (Linux).
class BadgePort {
public:
    virtual ~BadgePort() = default;
    // UI thread. window: the window whose page set or cleared the badge.
    virtual void show(shell::Window& window, const std::optional<shell::Badge>& badge) = 0;
};

// Defined once per backend, and by the unit tests.
std::unique_ptr<BadgePort> make_badge_port();

// Hears every change, on the UI thread (the program puts it on the tray).
using BadgeListener = std::function<void(shell::AppHandle& app, const std::optional<shell::Badge>& badge)>;

class BadgeService : public shell::Service {
public:
    BadgeService(std::shared_ptr<BadgePort> port, BadgeListener on_change);

    std::string_view name() const override { return "badge"; }
    std::vector<std::string> init_scripts() const override;
    void on_window_created(shell::AppHandle& app, shell::Window& window) override;
    bool handle(shell::AppHandle& app, shell::Invocation& call) override;

    // What the badge is now (not yet shown, perhaps).
    std::optional<shell::Badge> badge() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavolin::services
