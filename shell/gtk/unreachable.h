// What the GTK web view needs to recover from an unreachable service: which
// engine errors are network failures, and word of the network coming back.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace shell::gtk {

// Whether a main-frame load that failed with error failed for a network
// reason (the address may answer later), as opposed to being stopped,
// refused, turned into a download, or unknown to the engine.
bool is_network_failure(const GError* error);

// Calls back on the UI thread whenever the system reports the network
// available after a change. Starts listening at the first watch() (the
// system's monitor costs a little to make), stops when destroyed.
class NetworkWatch {
public:
    NetworkWatch() = default;
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    void watch(std::function<void()> on_available);

private:
    static void on_changed(GNetworkMonitor*, gboolean available, gpointer self);

    GNetworkMonitor* monitor_ = nullptr;  // the system's, not ours to free
    gulong handler_ = 0;
    std::function<void()> on_available_;
};

}  // namespace shell::gtk
