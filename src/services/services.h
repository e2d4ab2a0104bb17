// The services the program switches on, as the program registers them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace tavolin::services {

// Called in the running copy each time a later copy hands over.
using SecondInstanceCallback =
    std::function<void(shell::AppHandle& app, std::vector<std::string> args, std::string cwd)>;

class Autostart : public shell::Service {
public:
    std::string_view name() const override { return "autostart"; }
    virtual shell::Status enable() = 0;
    virtual shell::Status disable() = 0;
    virtual shell::Result<bool> is_enabled() = 0;
};

struct WindowStateOptions {
    std::string filename = ".window-state.json";
    uint32_t flags = 63;
};

std::unique_ptr<shell::Service> single_instance(SecondInstanceCallback callback);
std::unique_ptr<Autostart> autostart(std::vector<std::string> launch_args);
// raise: brings the Main window forward (a click on a toast may ask for it).
std::unique_ptr<shell::Service> notification(std::function<void(shell::AppHandle&)> raise);
std::unique_ptr<shell::Service> opener();
std::unique_ptr<shell::Service> window_state(WindowStateOptions options);
// on_change: hears each change of the web app's unread badge, on the UI thread.
std::unique_ptr<shell::Service> badge(
    std::function<void(shell::AppHandle&, const std::optional<shell::Badge>&)> on_change);

}  // namespace tavolin::services
