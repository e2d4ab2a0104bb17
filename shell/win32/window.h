// A top-level Shell window on Win32, holding one web view.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/win32/handle.h"
#include "shell/win32/webview.h"

namespace shell {
class WebHost;
}

namespace shell::win32 {

// Per-monitor DPI helpers, with fallbacks where Windows is older than 10.
void make_process_dpi_aware();
UINT window_dpi(HWND window);
// The outer size of a window whose client area is client, at dpi.
SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

class MainWindow final : public Window {
    struct Key {};

public:
    MainWindow(Key, const WindowConfig& config, std::function<void()> on_destroyed);
    // Creates the window and then its web view, both hidden (the Shell shows
    // the window once it is placed). on_destroyed runs once the window is gone.
    static Result<std::shared_ptr<MainWindow>> create(const WindowConfig& config, WebHost& host,
                                                      std::function<void()> on_destroyed);
    ~MainWindow() override;

    HWND hwnd() const { return hwnd_; }

    Status show() override;
    Status hide() override;
    Status minimize() override;
    Status unminimize() override;
    Status set_focus() override;
    Status maximize() override;
    Status set_fullscreen(bool on) override;
    Status set_decorations(bool on) override;
    Status set_outer_position(PhysicalPosition position) override;
    Status set_inner_size(PhysicalSize size) override;

    Result<bool> is_maximized() const override;
    Result<bool> is_minimized() const override;
    Result<bool> is_visible() const override;
    Result<bool> is_decorated() const override;
    Result<bool> is_fullscreen() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<PhysicalPosition> outer_position() const override;
    Result<std::vector<Monitor>> monitors() const override;

    void eval(const std::string& script) override;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    Status alive() const;
    DWORD style() const;

    HWND hwnd_ = nullptr;
    std::unique_ptr<WebView> webview_;
    LogicalSize min_size_{};
    bool has_min_size_ = false;
    bool decorated_ = true;
    bool fullscreen_ = false;
    bool shown_before_ = false;
    // Maximized while hidden: it stays hidden, and comes up maximized.
    bool maximize_on_show_ = false;
    WINDOWPLACEMENT windowed_placement_{};
    std::function<void()> on_destroyed_;
};

}  // namespace shell::win32
