// Brings each window back with the size, place and state the user left it
// in: a cache of records loaded at start, kept current from the windows'
// events and written back when the application exits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services.h"
#include "window_state_file.h"

namespace tavolin::services {

// Which properties are saved and restored.
enum WindowStateFlag : uint32_t {
    kStateSize = 1,
    kStatePosition = 2,
    kStateMaximized = 4,
    kStateVisible = 8,
    kStateDecorations = 16,
    kStateFullscreen = 32,
    kStateAll = 63,
};

// Held while a saved record is applied to a window. Unlike std::mutex it may
// be tried by the thread that holds it: the restore's own commands raise move
// and resize events on that very thread, and they must find it taken.
class RestoreGuard {
public:
    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
};

// Updates r from the window's current state. A failed query ends the update;
// the fields set before it keep their new values.
shell::Status update_from_window(const shell::Window& window, WindowStateRecord& r, uint32_t flags);

class WindowState : public shell::Service {
public:
    explicit WindowState(WindowStateOptions options) : options_(std::move(options)) {}

    std::string_view name() const override { return "window-state"; }
    // Loads the cache; a missing or unusable file leaves it empty.
    shell::Status init(shell::AppHandle& app) override;
    void on_window_created(shell::AppHandle& app, shell::Window& window) override;
    void on_exit(shell::AppHandle& app) override;

    // Applies the window's saved record, or records its current state when
    // there is none. Stops at the first failing window command.
    shell::Status restore(shell::Window& window, uint32_t flags);
    // Updates the record of every existing window and writes the file.
    shell::Status save(shell::AppHandle& app, uint32_t flags);
    const std::string& filename() const { return options_.filename; }
    std::optional<WindowStateRecord> record(std::string_view label) const;

private:
    void on_event(shell::Window& window, const shell::WindowEvent& event);
    shell::Status apply(shell::Window& window, const WindowStateRecord& r, uint32_t flags);
    bool restoring();

    WindowStateOptions options_;
    mutable std::mutex cache_lock_;
    WindowStateCache cache_;
    // Taken before cache_lock_ by a restore; never waited for while holding it.
    RestoreGuard guard_;
};

}  // namespace tavolin::services
