// A bare application for the adapter tests: the real Shell and
// services on a backend that has no windows of its own.
#pragma once

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/platform.h"

namespace bare {

class Backend : public shell::Backend {
public:
    std::vector<std::optional<std::string>> args() override { return {}; }
    shell::Result<shell::Path> known_folder(shell::Folder) override { return shell::Error{"no folders here"}; }
    int run(std::function<void()>) override { return 0; }
    void quit(int) override {}
    void post(std::function<void()>) override {}
    shell::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig&, shell::WebHost&) override {
        return shell::Error{"no windows here"};
    }
    shell::Result<std::shared_ptr<shell::Tray>> create_tray(const shell::TrayConfig&, shell::AppHandle) override {
        return shell::Error{"no tray here"};
    }
};

inline shell::Context context(const std::string& identifier, const std::string& name) {
    shell::Context c;
    c.config.identifier = identifier;
    c.config.product_name = name;
    c.package.name = name;
    return c;
}

}  // namespace bare
