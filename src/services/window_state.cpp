/*
 * Remembers each window's size, position and state by label and puts them back on the next start.
 * init loads the cache from a file in the roaming app folder. on_window_created restores or seeds
 * a window's record and subscribes to its events, and Resized and Moved keep the record current.
 * CloseRequested and on_exit read the windows once more, and save writes the file. cache_lock_
 * guards the cache, guard_ is held while a restore runs so that events the restore itself causes
 * are ignored, and options_.flags selects which fields take part.
 */
#include "window_state.h"

#include "shell/log.h"

namespace tavolin::services {
namespace {

// Ranges are half-open and computed in 64 bits: for a monitor at (0,0) of 1920 by 1080, the point
// (1919,1079) is on it and (1920,0) is not.
bool on_monitor(int64_t px, int64_t py, const shell::Monitor& m) {
    int64_t left = m.position.x, top = m.position.y;
    return left <= px && px < left + int64_t(m.size.width) && top <= py && py < top + int64_t(m.size.height);
}

// Whether a corner of the saved rectangle lies on some monitor; a position
// on a monitor that has since gone is left to the window's own placement.
bool rectangle_visible(const WindowStateRecord& r, const std::vector<shell::Monitor>& monitors) {
    // The sums are taken in 64 bits so that a large position plus its width cannot overflow.
    // Example: an 800 by 600 record at (-2000,100) with only a monitor at (0,0) has no corner on
    // it, so apply leaves the position alone.
    int64_t left = r.x, top = r.y, right = left + int64_t(r.width), bottom = top + int64_t(r.height);
    for (const auto& m : monitors)
        if (on_monitor(left, top, m) || on_monitor(right, top, m) || on_monitor(left, bottom, m) ||
            on_monitor(right, bottom, m))
            return true;
    return false;
}

// With flag selected, field takes the window's answer to query.
shell::Status ask(const shell::Window& window, uint32_t flags, uint32_t flag,
                  shell::Result<bool> (shell::Window::*query)() const, bool& field) {
    // An unselected flag leaves field untouched; a failing query returns its error, and fields set
    // by earlier calls stay set.
    if (!(flags & flag)) return {};
    auto answer = (window.*query)();
    if (!answer) return answer.error();
    field = answer.value();
    return {};
}

// A failing query counts as "no".
bool yes(const shell::Result<bool>& answer) { return answer.ok() && answer.value(); }

}  // namespace

void RestoreGuard::lock() {
    std::unique_lock<std::mutex> hold(lock_);
    // Waits on the condition variable until no one holds the guard, so restores run one after
    // another.
    released_.wait(hold, [this] { return !held_; });
    held_ = true;
}

// Never blocks; restoring() uses it only to ask whether a restore is under way.
bool RestoreGuard::try_lock() {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_) return false;
    held_ = true;
    return true;
}

void RestoreGuard::unlock() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        held_ = false;
    }
    // The notification comes after the mutex is released and wakes one waiting lock().
    released_.notify_one();
}

shell::Status update_from_window(const shell::Window& window, WindowStateRecord& r, uint32_t flags) {
    bool maximized = false, minimized = false;
    // Maximized is read whenever size or position is selected, even without kStateMaximized,
    // because it decides below whether size and position are read at all.
    if (flags & (kStateSize | kStatePosition | kStateMaximized)) {
        auto answer = window.is_maximized();
        if (!answer) return answer.error();
        maximized = answer.value();
    }
    if (flags & (kStateSize | kStatePosition)) {
        auto answer = window.is_minimized();
        if (!answer) return answer.error();
        minimized = answer.value();
    }
    if (flags & kStateMaximized) r.maximized = maximized;
    // These fields are written before the early return, so a window closed while maximized still
    // records fullscreen, decorations and visibility.
    if (auto st = ask(window, flags, kStateFullscreen, &shell::Window::is_fullscreen, r.fullscreen); !st) return st;
    if (auto st = ask(window, flags, kStateDecorations, &shell::Window::is_decorated, r.decorated); !st) return st;
    if (auto st = ask(window, flags, kStateVisible, &shell::Window::is_visible, r.visible); !st) return st;
    // A maximized or minimized window's size and place are not the ones to
    // come back to; the last values seen before stay.
    if (maximized || minimized) return {};
    if (flags & kStateSize) {
        auto size = window.inner_size();
        if (!size) return size.error();
        // A zero width or height is not recorded, so the last real size is kept.
        if (size->width > 0 && size->height > 0) {
            r.width = size->width;
            r.height = size->height;
        }
    }
    if (flags & kStatePosition) {
        auto position = window.outer_position();
        if (!position) return position.error();
        r.x = position->x;
        r.y = position->y;
    }
    return {};
}

shell::Status WindowState::init(shell::AppHandle& app) {
    auto folder = app.app_folder(shell::Folder::Roaming);
    // Without an app folder the service starts with an empty cache and reports no error.
    if (!folder) return {};
    auto loaded = read_window_state_file(folder.value() / options_.filename);
    std::lock_guard<std::mutex> hold(cache_lock_);
    // A file that could not be read gives an empty cache, so every window is treated as new.
    cache_ = loaded ? std::move(*loaded) : WindowStateCache{};
    return {};
}

void WindowState::on_window_created(shell::AppHandle&, shell::Window& window) {
    // restore runs before the record is seeded, so a restore that fails midway still leaves a
    // default record for the event handlers; try_emplace never replaces a record that restore
    // wrote.
    if (auto st = restore(window, options_.flags); !st)
        shell::log("window ", window.label(), " not restored: ", st.error().message);
    {
        std::lock_guard<std::mutex> hold(cache_lock_);
        cache_.try_emplace(window.label(), kDefaultWindowState);
    }
    // The listener lives inside the window, so the window outlives it; the
    // service lives as long as the application.
    shell::Window* w = &window;
    window.on_event([this, w](shell::WindowEvent& event) { on_event(*w, event); });
}

void WindowState::on_exit(shell::AppHandle& app) {
    if (auto st = save(app, options_.flags); !st) shell::log("the window state was not saved: ", st.error().message);
}

std::optional<WindowStateRecord> WindowState::record(std::string_view label) const {
    std::lock_guard<std::mutex> hold(cache_lock_);
    auto it = cache_.find(label);
    if (it == cache_.end()) return std::nullopt;
    // Returns a copy made under the lock, so later changes to the cache do not reach the caller.
    return it->second;
}

shell::Status WindowState::restore(shell::Window& window, uint32_t flags) {
    // The guard is taken before the cache lock. A Resized or Moved event raised by the calls below
    // fails restoring()'s try_lock and returns before it asks for cache_lock_, which is already
    // held here.
    std::lock_guard<RestoreGuard> restoring(guard_);
    std::lock_guard<std::mutex> hold(cache_lock_);
    auto it = cache_.find(window.label());
    // A record equal to kDefaultWindowState counts as nothing saved; this includes a record seeded
    // after an earlier restore failed.
    if (it != cache_.end() && it->second != kDefaultWindowState) return apply(window, it->second, flags);

    // Nothing saved: what the window is now becomes its record.
    WindowStateRecord r = kDefaultWindowState;
    if (flags & kStateSize) {
        auto size = window.inner_size();
        if (!size) return size.error();
        r.width = size->width;
        r.height = size->height;
    }
    if (flags & kStatePosition) {
        auto position = window.outer_position();
        if (!position) return position.error();
        r.x = position->x;
        r.y = position->y;
    }
    if (auto st = ask(window, flags, kStateMaximized, &shell::Window::is_maximized, r.maximized); !st) return st;
    if (auto st = ask(window, flags, kStateVisible, &shell::Window::is_visible, r.visible); !st) return st;
    if (auto st = ask(window, flags, kStateDecorations, &shell::Window::is_decorated, r.decorated); !st) return st;
    if (auto st = ask(window, flags, kStateFullscreen, &shell::Window::is_fullscreen, r.fullscreen); !st) return st;
    cache_[window.label()] = r;

    // A first start, even a hidden one, shows the window.
    if (flags & kStateVisible) {
        // show and focus run only when kStateVisible is selected.
        if (auto st = window.show(); !st) return st;
        if (auto st = window.set_focus(); !st) return st;
    }
    return {};
}

shell::Status WindowState::apply(shell::Window& window, const WindowStateRecord& r, uint32_t flags) {
    if (flags & kStateDecorations)
        if (auto st = window.set_decorations(r.decorated); !st) return st;
    if (flags & kStatePosition) {
        // The position is set only if some corner of the saved rectangle lies on a current
        // monitor; the size below is applied either way.
        auto monitors = window.monitors();
        if (!monitors) return monitors.error();
        if (rectangle_visible(r, monitors.value())) {
            // A maximized record is placed at prev_x/prev_y, because the Moved handler shifts the
            // earlier place into prev when maximizing moves the window. Example: a window at
            // (300,200) maximized to (0,0) is left with prev (300,200) and x (0,0), and is put
            // back at (300,200) before maximize().
            shell::PhysicalPosition at = r.maximized ? shell::PhysicalPosition{r.prev_x, r.prev_y}
                                                     : shell::PhysicalPosition{r.x, r.y};
            if (auto st = window.set_outer_position(at); !st) return st;
        }
    }
    if (flags & kStateSize)
        if (auto st = window.set_inner_size({r.width, r.height}); !st) return st;
    if ((flags & kStateMaximized) && r.maximized)
        if (auto st = window.maximize(); !st) return st;
    if (flags & kStateFullscreen)
        if (auto st = window.set_fullscreen(r.fullscreen); !st) return st;
    if ((flags & kStateVisible) && r.visible) {
        if (auto st = window.show(); !st) return st;
        if (auto st = window.set_focus(); !st) return st;
    }
    return {};
}

bool WindowState::restoring() {
    // A successful try_lock means no restore holds the guard, so it is released at once.
    if (!guard_.try_lock()) return true;
    guard_.unlock();
    return false;
}

void WindowState::on_event(shell::Window& window, const shell::WindowEvent& event) {
    uint32_t flags = options_.flags;
    switch (event.kind) {
        case shell::WindowEvent::Kind::Resized: {
            if (!(flags & kStateSize) || restoring()) return;
            // Sizes seen while maximized or minimized are not recorded, so the normal size is
            // kept; a failing query counts as "no", and the size is then recorded.
            if (yes(window.is_maximized()) || yes(window.is_minimized())) return;
            std::lock_guard<std::mutex> hold(cache_lock_);
            auto it = cache_.find(window.label());
            // Only windows that have a record are tracked; events for any others are dropped.
            if (it == cache_.end()) return;
            it->second.width = event.size.width;
            it->second.height = event.size.height;
            return;
        }
        case shell::WindowEvent::Kind::Moved: {
            if (!(flags & kStatePosition) || restoring()) return;
            if (yes(window.is_minimized())) return;
            std::lock_guard<std::mutex> hold(cache_lock_);
            auto it = cache_.find(window.label());
            if (it == cache_.end()) return;
            WindowStateRecord& r = it->second;
            // The old position moves into prev before x and y change, for apply's maximized case;
            // unlike Resized, moves made while maximized are recorded.
            r.prev_x = r.x;
            r.prev_y = r.y;
            r.x = event.position.x;
            r.y = event.position.y;
            return;
        }
        case shell::WindowEvent::Kind::CloseRequested: {
            // Closing reads the window once more, without checking restoring(), so the record
            // holds the window's state at the moment it closes.
            std::lock_guard<std::mutex> hold(cache_lock_);
            auto it = cache_.find(window.label());
            if (it != cache_.end())
                if (auto st = update_from_window(window, it->second, flags); !st)
                    shell::log("window ", window.label(), " not read as it closed: ", st.error().message);
            return;
        }
        default:
            return;
    }
}

shell::Status WindowState::save(shell::AppHandle& app, uint32_t flags) {
    auto folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) return folder.error();
    // The cache lock is held through the reads and the write; the first open window whose read
    // fails ends the save with that error, and the file is not written.
    std::lock_guard<std::mutex> hold(cache_lock_);
    // Records of windows that have gone are written as they stand.
    for (auto& [label, r] : cache_)
        if (auto window = app.window(label))
            if (auto st = update_from_window(*window, r, flags); !st) return st;
    return write_window_state_file(folder.value(), options_.filename, cache_);
}

std::unique_ptr<shell::Service> window_state(WindowStateOptions options) {
    return std::make_unique<WindowState>(std::move(options));
}

}  // namespace tavolin::services
