// An in-memory platform for the unit tests: windows, tray and event loop that
// record what the program asks of them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace fake {

// Everything the fakes saw, in order, as short lines ("create_window main").
struct Log {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    bool has(const std::string& line) const;
    // Index of the first line equal to line, or -1.
    int index(const std::string& line) const;
};

class Window : public shell::Window {
public:
    Window(std::string label, Log& log) : shell::Window(std::move(label)), log_(log) {}

    shell::Status show() override { return act("show", [&] { visible = true; }); }
    shell::Status hide() override { return act("hide", [&] { visible = false; }); }
    shell::Status minimize() override { return act("minimize", [&] { minimized = true; }); }
    shell::Status unminimize() override { return act("unminimize", [&] { minimized = false; }); }
    shell::Status set_focus() override { return act("set_focus", [] {}); }
    shell::Status maximize() override { return act("maximize", [&] { maximized = true; }); }
    shell::Status set_fullscreen(bool on) override { return act("set_fullscreen", [&] { fullscreen = on; }); }
    shell::Status set_decorations(bool on) override { return act("set_decorations", [&] { decorated = on; }); }
    shell::Status set_outer_position(shell::PhysicalPosition p) override {
        return act("set_outer_position", [&] { position = p; });
    }
    shell::Status set_inner_size(shell::PhysicalSize s) override { return act("set_inner_size", [&] { size = s; }); }

    shell::Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
    shell::Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
    shell::Result<bool> is_visible() const override { return query("is_visible", visible); }
    shell::Result<bool> is_decorated() const override { return query("is_decorated", decorated); }
    shell::Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
    shell::Result<shell::PhysicalSize> inner_size() const override;
    shell::Result<shell::PhysicalPosition> outer_position() const override;
    shell::Result<std::vector<shell::Monitor>> monitors() const override;
    void eval(const std::string& script) override { scripts.push_back(script); }

    // Sends a close request through the listeners; true when it was prevented.
    bool request_close();

    bool visible = false, minimized = false, maximized = false, decorated = true, fullscreen = false;
    shell::PhysicalSize size{1280, 820};
    shell::PhysicalPosition position{100, 100};
    std::vector<shell::Monitor> screens{{{0, 0}, {1920, 1080}, 1.0}};
    std::vector<std::string> scripts;
    // Operations named here fail ("show", "is_visible", ...).
    std::vector<std::string> failing;

private:
    bool fails(const std::string& op) const;
    shell::Status act(const std::string& op, const std::function<void()>& effect);
    shell::Result<bool> query(const std::string& op, bool value) const;
    Log& log_;
};

class Tray : public shell::Tray {
public:
    Tray(shell::TrayConfig config, Log& log) : config(std::move(config)), log_(log) {}
    shell::Status set_checked(std::string_view id, bool checked) override;
    shell::Status set_tooltip(const std::string& tooltip) override;
    shell::Status set_badge(const std::optional<shell::Badge>& badge) override;
    bool shown() const override { return on_screen; }
    shell::TrayConfig config;
    std::optional<shell::Badge> badge;
    // Whether a tray host shows the icon.
    bool on_screen = true;

private:
    Log& log_;
};

struct Options {
    std::vector<std::optional<std::string>> args{std::string("tavolin")};
    std::optional<std::filesystem::path> roaming;  // nothing: the folder cannot be resolved
    std::optional<std::filesystem::path> local;
    bool fail_create_window = false;
    bool fail_create_tray = false;
    // Runs just before the tray is created, to look at what came before it.
    std::function<void()> before_tray;
    // Runs while a window is being made, as messages pumped then would.
    std::function<void()> while_creating_window;
};

class Backend : public shell::Backend {
public:
    Backend(Options options, std::shared_ptr<Log> log) : options_(std::move(options)), log_(std::move(log)) {}

    std::vector<std::optional<std::string>> args() override { return options_.args; }
    shell::Result<shell::Path> known_folder(shell::Folder which) override;
    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    shell::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& config,
                                                                shell::WebHost& host) override;
    shell::Result<std::shared_ptr<shell::Tray>> create_tray(const shell::TrayConfig& config,
                                                            shell::AppHandle app) override;

    // Runs what was posted to the UI thread.
    void drain();

    std::map<std::string, std::shared_ptr<Window>> windows;
    std::map<std::string, shell::WindowConfig> configs;
    std::shared_ptr<Tray> tray;
    std::vector<std::function<void()>> posted;
    std::optional<int> quit_code;

private:
    Options options_;
    std::shared_ptr<Log> log_;
};

// What the fake system_open received.
std::vector<std::string>& opened();
// What default_window_icon() hands out; nothing by default.
std::optional<shell::Icon>& icon();
// How often default_window_icon() was asked.
int& icon_reads();

}  // namespace fake

namespace fake {
// What executable_path() hands out.
std::string& exe_path();
}  // namespace fake
