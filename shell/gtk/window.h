// A top-level GTK window holding one web view.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/gobject.h"
#include "shell/gtk/webview.h"
#include "shell/platform.h"

namespace shell::gtk {

class GtkShellWindow : public Window {
public:
    GtkShellWindow(const WindowConfig& config, WebHost& host);
    ~GtkShellWindow() override;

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

    // Builds the web view; the window is unusable when this fails.
    Status attach_web_view(const WindowConfig& config, WebHost& host);
    // Attaches the web view once the window's first frame is on screen, or on
    // the loop's next turn when the window has not been shown.
    void attach_web_view_later(WindowConfig config, WebHost& host);
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }

private:
    struct PendingView {
        WindowConfig config;
        WebHost& host;
    };

    Status alive() const;
    int scale() const;
    void connect_signals();
    void attach_pending();

    static void on_realize(GtkWidget* widget, gpointer);
    static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_scale(GObject*, GParamSpec*, gpointer self);
    static void on_theme(GObject*, GParamSpec*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    Object<GtkWidget> window_;
    std::unique_ptr<WebView> web_;
    // What the web view is made from, until it is attached.
    std::unique_ptr<PendingView> pending_;
    bool mapped_on_screen_ = false;  // the display has mapped the window
    guint attach_source_ = 0;
    guint fallback_source_ = 0;
    GdkWindowState state_ = GdkWindowState(0);
    PhysicalPosition last_position_{};
    PhysicalSize last_size_{};
    bool destroyed_ = false;
    // Maximized while hidden: GTK keeps that for the next map but reports
    // the window as not maximized until then.
    bool maximize_on_map_ = false;
    gulong theme_handler_ = 0;
};

// Creates the window and its web view as config says, hidden.
Result<std::shared_ptr<Window>> make_window(const WindowConfig& config, WebHost& host);

}  // namespace shell::gtk
