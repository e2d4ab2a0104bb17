#include "program.h"
#include "shell/log.h"

namespace tavolin {

namespace {

// Each step's failure changes nothing for the next; it is only noted.
void step(const shell::Status& done, const char* what) {
    if (!done) shell::log("window main not ", what, ": ", done.error().message);
}

}  // namespace

void show_main_window(shell::AppHandle& app) {
    auto window = app.window(kMainLabel);
    if (!window) return;
    // Each step is worth trying even when the one before it failed.
    step(window->unminimize(), "unminimised");
    step(window->show(), "shown");
    step(window->set_focus(), "focused");
}

void attach_window_listener(shell::Window& window) {
    window.on_event([&window](shell::WindowEvent& event) {
        if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
        event.prevent_close();
        // A hidden window comes back through the tray icon; where no tray
        // shows one (many Linux desktops), minimised keeps it within reach.
        if (tray_shown())
            step(window.hide(), "hidden");
        else
            step(window.minimize(), "minimised");
    });
}

void on_second_instance(shell::AppHandle& app, std::vector<std::string>, std::string) { show_main_window(app); }

}  // namespace tavolin
