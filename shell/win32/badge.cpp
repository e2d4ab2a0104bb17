// The unread badge on Windows beside the tray: the overlay icon of the
// window's taskbar button.
#include "shell/win32/taskbar.h"
#include "shell/win32/window.h"
#include "src/services/badge.h"

namespace tavolin::services {

namespace {

class TaskbarBadge final : public BadgePort {
public:
    void show(shell::Window& window, const std::optional<shell::Badge>& badge) override {
        if (auto* main = dynamic_cast<shell::win32::MainWindow*>(&window)) (void)overlay_.show(main->hwnd(), badge);
    }

private:
    shell::win32::TaskbarOverlay overlay_;
};

}  // namespace

std::unique_ptr<BadgePort> make_badge_port() { return std::make_unique<TaskbarBadge>(); }

}  // namespace tavolin::services
