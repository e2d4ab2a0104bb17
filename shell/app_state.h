// The application's shared state behind every AppHandle.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "platform.h"
#include "runtime.h"
#include "webhost.h"

namespace shell {

struct AppHandle::State {
    Context context;
    std::unique_ptr<Backend> backend;
    std::vector<std::unique_ptr<Service>> services;
    SetupHook setup;
    std::vector<std::optional<std::string>> args;
    Runtime runtime;
    std::unique_ptr<WebHost> web;

    mutable std::mutex windows_lock;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
    std::vector<std::shared_ptr<Tray>> trays;

    // UI thread only.
    bool set_up = false;
    std::vector<std::function<void()>> after_setup;
};

}  // namespace shell
