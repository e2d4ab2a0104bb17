// What each platform must supply. One implementation per backend
// (shell/win32, shell/gtk) and an in-memory one for the unit tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "path.h"

namespace shell {

class WebHost;

class Backend {
public:
    virtual ~Backend() = default;

    // Argument 0 first; nothing for an argument that is not valid Unicode.
    virtual std::vector<std::optional<std::string>> args() = 0;

    // The user's roaming, local or state folder (without our identifier).
    virtual Result<Path> known_folder(Folder which) = 0;

    // Runs the event loop on the calling thread. on_ready runs once, inside the
    // loop, when it has started. Returns the code given to quit().
    virtual int run(std::function<void()> on_ready) = 0;
    virtual void quit(int code) = 0;
    // Given once, before run(). Where the system may end the process as soon
    // as it has announced the end of the session (Windows, once the
    // announcement is answered), the backend calls end_now on the UI thread
    // before answering: it runs the exit hooks, as quit(0) would once the
    // loop ended, and ends the process with 0; it never returns. A backend
    // that hears the end through its loop (Linux: a signal) quits instead.
    virtual void on_session_end(std::function<void()> end_now) { (void)end_now; }
    // Queues task for the UI thread; callable from any thread.
    virtual void post(std::function<void()> task) = 0;

    // Creates the window and its web view, hidden whatever config.visible
    // says: the Shell shows it once the services have placed it. The web view
    // asks host for its page scripts, page messages and local-origin answers.
    virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config, WebHost& host) = 0;
    virtual Result<std::shared_ptr<Tray>> create_tray(const TrayConfig& config, AppHandle app) = 0;
};

// Defined once per backend. Makes the event loop's own resources; what
// decodes images at the system's own scale must come before it (it may make
// the process DPI-aware). What only a running copy needs waits for run(): a
// later copy ends while the services start, before it.
Result<std::unique_ptr<Backend>> make_backend();

}  // namespace shell

namespace shell {

// The executable's own icon, as the window and tray use it; nothing when it
// cannot be had. Decoded once, while the context is built.
std::optional<Icon> default_window_icon();

// The full path of the running executable, as UTF-8 text.
Result<std::string> executable_path();

// Hands target to the system: the default browser, mail program or file
// manager, or the program named. Does not wait for what it starts.
Status system_open(const std::string& target, const std::optional<std::string>& program);

}  // namespace shell
