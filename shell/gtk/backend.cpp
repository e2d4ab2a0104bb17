// The Linux backend: GTK's main loop on the main thread, windows with a
// WebKitGTK web view, a status icon in the tray.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include "shell/gtk/backend.h"
#include "shell/gtk/window.h"
#include "shell/log.h"

namespace shell {
namespace {

// Tasks posted from any thread, run in order on the main loop. One idle
// source drains the queue; it is added only when the queue turns non-empty.
class Dispatcher {
public:
    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(std::move(task));
        if (scheduled_) return;
        scheduled_ = true;
        // g_idle_add is safe from any thread; the default context wakes up.
        g_idle_add_full(G_PRIORITY_DEFAULT, &Dispatcher::drain, this, nullptr);
    }

private:
    static gboolean drain(gpointer self) {
        auto* d = static_cast<Dispatcher*>(self);
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> hold(d->lock_);
            tasks.swap(d->queue_);
            d->scheduled_ = false;
        }
        for (auto& task : tasks) task();
        return G_SOURCE_REMOVE;
    }

    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

class GtkBackend : public Backend {
public:
    std::vector<std::optional<std::string>> args() override {
        // The kernel's copy of the command line: NUL-separated, as given.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::optional<std::string>> out;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            std::string arg = all.substr(start, end - start);
            if (g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr))
                out.emplace_back(std::move(arg));
            else
                out.emplace_back(std::nullopt);
            start = end + 1;
        }
        return out;
    }

    Result<Path> known_folder(Folder which) override {
        auto folder = gtk::xdg_folder(which);
        if (!folder) return folder.error();
        return Path(folder.value());
    }

    int run(std::function<void()> on_ready) override {
        // The session's end (logout, shutdown, systemctl --user stop), a
        // closed terminal or Ctrl+C: the same orderly exit as the tray's
        // Quit, so the window state is saved. GLib turns the signal into an
        // event of the loop; nothing runs inside the handler. Installed only
        // here: a later copy, which ends while the services start, keeps the
        // default and dies at once.
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            g_unix_signal_add(
                signal,
                [](gpointer self) -> gboolean {
                    log("ended by a signal (the session's end, a closed terminal or Ctrl+C)");
                    static_cast<GtkBackend*>(self)->quit(0);
                    return G_SOURCE_CONTINUE;
                },
                this);
        // GTK is opened only here, so that a second copy, which ends while the
        // services start, never touches the display.
        if (!gtk_init_check(nullptr, nullptr)) fatal("Tavolin failed to start: cannot open the display");
        log("display opened");
        if (quit_requested_) return code_;
        ready_ = std::move(on_ready);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer self) -> gboolean {
                auto* b = static_cast<GtkBackend*>(self);
                if (b->ready_) b->ready_();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        running_ = true;
        gtk_main();
        running_ = false;
        return code_;
    }

    void quit(int code) override {
        // From any thread: the loop is ended on its own thread.
        post([this, code] {
            if (quit_requested_) return;
            quit_requested_ = true;
            code_ = code;
            gtk::end_print_dialogs();
            gtk::end_downloads();
            if (running_) gtk_main_quit();
        });
    }

    void post(std::function<void()> task) override { dispatcher_.post(std::move(task)); }

    Result<std::shared_ptr<Window>> create_window(const WindowConfig& config, WebHost& host) override {
        return gtk::make_window(config, host);
    }

    Result<std::shared_ptr<Tray>> create_tray(const TrayConfig& config, AppHandle app) override {
        return gtk::make_tray(config, std::move(app));
    }

private:
    Dispatcher dispatcher_;
    std::function<void()> ready_;
    bool running_ = false;
    bool quit_requested_ = false;
    int code_ = 0;
};

}  // namespace

Result<std::unique_ptr<Backend>> make_backend() {
    // The program's name in window classes and launch contexts; it matches
    // the desktop entry.
    g_set_prgname("tavolin");
    return std::unique_ptr<Backend>(std::make_unique<GtkBackend>());
}

}  // namespace shell
