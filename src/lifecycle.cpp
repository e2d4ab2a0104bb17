#include "program.h"

namespace tavolin {

void show_main_window(shell::AppHandle& app) {
    auto window = app.window(kMainLabel);
    if (!window) return;
    // Each step is worth trying even when the one before it failed.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void attach_window_listener(shell::Window& window) {
    window.on_event([&window](shell::WindowEvent& event) {
        if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
        event.prevent_close();
        // A hidden window comes back through the tray icon; where no tray
        // shows one (many Linux desktops), minimised keeps it within reach.
        if (tray_shown())
            (void)window.hide();
        else
            (void)window.minimize();
    });
}

void on_second_instance(shell::AppHandle& app, std::vector<std::string>, std::string) { show_main_window(app); }

}  // namespace tavolin
