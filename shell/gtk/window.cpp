#include "shell/gtk/window.h"

#include <algorithm>
#include <cmath>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib's macro would hide the Shell's Status type.
#undef Status
#endif

#include "shell/gtk/backend.h"
#include "shell/log.h"

namespace shell::gtk {

namespace {

// GTK speaks in application pixels; the Shell's queries and commands are in
// device pixels. GTK 3 scales by whole numbers.
int to_logical(int64_t physical, int scale) {
    return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}

// The time stamp a window manager wants before it lets a window take the
// focus: the current event's, else the X server's own clock.
guint32 activation_time(GtkWidget* widget) {
    guint32 time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
    GdkWindow* w = gtk_widget_get_window(widget);
    if (time == GDK_CURRENT_TIME && w && GDK_IS_X11_WINDOW(w)) time = gdk_x11_get_server_time(w);
#else
    (void)widget;
#endif
    return time;
}

}  // namespace

GtkShellWindow::GtkShellWindow(const WindowConfig& config, WebHost& host) : Window(config.label) {
    window_ = retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* w = gtk_window();
    gtk_window_set_title(w, config.title.c_str());
    gtk_window_set_default_size(w, std::max(1, static_cast<int>(std::lround(config.inner_size.width))),
                                std::max(1, static_cast<int>(std::lround(config.inner_size.height))));
    if (config.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = std::max(1, static_cast<int>(std::lround(config.min_inner_size->width)));
        hints.min_height = std::max(1, static_cast<int>(std::lround(config.min_inner_size->height)));
        gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    connect_signals();

    // The web view's own background, white, from the window's first frame
    // on (the view draws nothing until the page has painted): GTK draws it,
    // and the display server fills the window with it as it maps it.
    auto background = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(background.get(), "window { background-color: #ffffff; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                   GTK_STYLE_PROVIDER(background.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect_after(window_.get(), "realize", G_CALLBACK(on_realize), nullptr);

    // Ctrl+Q quits as the tray's Quit does: the desktop's usual key, and the
    // way out where no tray shows the icon. It comes before the page sees it.
    auto keys = adopt(gtk_accel_group_new());
    GClosure* quit = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer app) {
                                        log("Ctrl+Q in the window");
                                        static_cast<AppHandle*>(app)->exit(0);
                                        return TRUE;
                                    }),
                                    &host.app(), nullptr);
    gtk_accel_group_connect(keys.get(), GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0), quit);
    gtk_window_add_accel_group(w, keys.get());
}

GtkShellWindow::~GtkShellWindow() {
    for (guint source : {attach_source_, fallback_source_})
        if (source) g_source_remove(source);
    if (theme_handler_) g_signal_handler_disconnect(gtk_settings_get_default(), theme_handler_);
    if (window_ && !destroyed_) {
        g_signal_handlers_disconnect_by_data(window_.get(), this);
        gtk_widget_destroy(window_.get());
    }
    web_.reset();
}

Status GtkShellWindow::attach_web_view(const WindowConfig& config, WebHost& host) {
    auto web = WebView::create(config, host, *this);
    if (!web) return web.error();
    web_ = std::move(web.value());
    gtk_container_add(GTK_CONTAINER(window_.get()), web_->widget());
    gtk_widget_show(web_->widget());
    // The window may be on screen already, with no focus to give it yet: the
    // page takes the keyboard without a click first (and F5 reaches it).
    gtk_widget_grab_focus(web_->widget());
    if (!config.url.empty()) web_->load(config.url);
    return {};
}

// Making the engine's context and the web view takes 0.1-0.5 s, and GTK
// would paint nothing before it returns: a shown window waits until its
// first frame, its background, is on screen (drawn after the display mapped
// it); a hidden one gets its web view at once, as it would have had.
void GtkShellWindow::attach_web_view_later(WindowConfig config, WebHost& host) {
    pending_ = std::make_unique<PendingView>(PendingView{std::move(config), host});
    // After the setup hook, which has shown the window or left it hidden.
    attach_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShellWindow*>(data);
            self->attach_source_ = 0;
            if (!gtk_widget_get_visible(self->window_.get())) self->attach_pending();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkShellWindow::attach_pending() {
    if (!pending_ || destroyed_) return;
    auto pending = std::move(pending_);
    if (fallback_source_) g_source_remove(std::exchange(fallback_source_, 0));
    // What was drawn reaches the display before the long wait.
    if (gtk_widget_get_visible(window_.get())) gdk_display_sync(gtk_widget_get_display(window_.get()));
    // As if making the window had failed in the setup hook.
    if (auto st = attach_web_view(pending->config, pending->host); !st)
        fatal("Failed to setup app: error encountered during setup hook: " + st.error().message);
}

void GtkShellWindow::on_realize(GtkWidget* widget, gpointer) {
    // GTK 3 takes the window's background for the server from the theme
    // before the window's own style is computed; the call has no successor.
    const GdkRGBA white{1, 1, 1, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &white);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The first frame that reaches the display: the web view comes next.
gboolean GtkShellWindow::on_draw(GtkWidget*, cairo_t*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    if (self->mapped_on_screen_ && self->pending_ && !self->attach_source_)
        self->attach_source_ = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,  // once this frame is out
            [](gpointer data) -> gboolean {
                auto* self = static_cast<GtkShellWindow*>(data);
                self->attach_source_ = 0;
                self->attach_pending();
                return G_SOURCE_REMOVE;
            },
            self, nullptr);
    return FALSE;
}

// Shown: should the display never say it mapped the window, or never have it
// drawn, the web view does not wait for ever.
void GtkShellWindow::on_map(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    if (!self->pending_ || self->fallback_source_) return;
    self->fallback_source_ = g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShellWindow*>(data);
            self->fallback_source_ = 0;
            self->attach_pending();
            return G_SOURCE_REMOVE;
        },
        self);
}

gboolean GtkShellWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkShellWindow*>(data)->mapped_on_screen_ = true;
    return FALSE;
}

void GtkShellWindow::connect_signals() {
    GtkWidget* w = window_.get();
    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale), this);
    g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(w, "map", G_CALLBACK(on_map), this);
    g_signal_connect(w, "map-event", G_CALLBACK(on_map_event), this);
    g_signal_connect_after(w, "draw", G_CALLBACK(on_draw), this);
    if (GtkSettings* settings = gtk_settings_get_default())
        theme_handler_ = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
}

// ---- Events -----------------------------------------------------------------

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    WindowEvent event(WindowEvent::Kind::CloseRequested);
    window->emit(event);
    // TRUE keeps the window; FALSE lets GTK destroy it.
    return event.close_prevented ? TRUE : FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    auto position = window->outer_position();
    if (position && !(position.value() == window->last_position_)) {
        window->last_position_ = position.value();
        WindowEvent event(WindowEvent::Kind::Moved);
        event.position = position.value();
        window->emit(event);
    }
    auto size = window->inner_size();
    if (size && !(size.value() == window->last_size_)) {
        window->last_size_ = size.value();
        WindowEvent event(WindowEvent::Kind::Resized);
        event.size = size.value();
        window->emit(event);
    }
    return FALSE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
    WindowEvent event(WindowEvent::Kind::Focused);
    event.focused = true;
    static_cast<GtkShellWindow*>(self)->emit(event);
    return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
    WindowEvent event(WindowEvent::Kind::Focused);
    event.focused = false;
    static_cast<GtkShellWindow*>(self)->emit(event);
    return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<GtkShellWindow*>(self)->state_ = event->new_window_state;
    return FALSE;
}

void GtkShellWindow::on_scale(GObject*, GParamSpec*, gpointer self) {
    WindowEvent event(WindowEvent::Kind::ScaleFactorChanged);
    static_cast<GtkShellWindow*>(self)->emit(event);
}

void GtkShellWindow::on_theme(GObject*, GParamSpec*, gpointer self) {
    WindowEvent event(WindowEvent::Kind::ThemeChanged);
    static_cast<GtkShellWindow*>(self)->emit(event);
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    if (window->destroyed_) return;
    window->destroyed_ = true;
    WindowEvent event(WindowEvent::Kind::Destroyed);
    window->emit(event);
}

// ---- Commands and queries ---------------------------------------------------

Status GtkShellWindow::alive() const {
    if (destroyed_) return Error{"the window \"" + label() + "\" is gone"};
    return {};
}

int GtkShellWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(window_.get())); }

Status GtkShellWindow::show() {
    if (auto st = alive(); !st) return st;
    gtk_widget_show(window_.get());
    // From here on the window manager's word counts.
    maximize_on_map_ = false;
    return {};
}

Status GtkShellWindow::hide() {
    if (auto st = alive(); !st) return st;
    gtk_widget_hide(window_.get());
    return {};
}

Status GtkShellWindow::minimize() {
    if (auto st = alive(); !st) return st;
    gtk_window_iconify(gtk_window());
    return {};
}

Status GtkShellWindow::unminimize() {
    if (auto st = alive(); !st) return st;
    gtk_window_deiconify(gtk_window());
    return {};
}

Status GtkShellWindow::set_focus() {
    if (auto st = alive(); !st) return st;
    gtk_window_present_with_time(gtk_window(), activation_time(window_.get()));
    return {};
}

Status GtkShellWindow::maximize() {
    if (auto st = alive(); !st) return st;
    // A hidden window stays hidden and maps maximized.
    if (!gtk_widget_get_visible(window_.get())) maximize_on_map_ = true;
    gtk_window_maximize(gtk_window());
    return {};
}

Status GtkShellWindow::set_fullscreen(bool on) {
    if (auto st = alive(); !st) return st;
    if (on)
        gtk_window_fullscreen(gtk_window());
    else
        gtk_window_unfullscreen(gtk_window());
    return {};
}

Status GtkShellWindow::set_decorations(bool on) {
    if (auto st = alive(); !st) return st;
    gtk_window_set_decorated(gtk_window(), on);
    return {};
}

Status GtkShellWindow::set_outer_position(PhysicalPosition position) {
    if (auto st = alive(); !st) return st;
    int s = scale();
    gtk_window_move(gtk_window(), to_logical(position.x, s), to_logical(position.y, s));
    return {};
}

Status GtkShellWindow::set_inner_size(PhysicalSize size) {
    if (auto st = alive(); !st) return st;
    if (size.width == 0 || size.height == 0) return Error{"a window cannot be sized to nothing"};
    int s = scale();
    gtk_window_resize(gtk_window(), std::max(1, to_logical(size.width, s)), std::max(1, to_logical(size.height, s)));
    return {};
}

Result<bool> GtkShellWindow::is_maximized() const {
    if (auto st = alive(); !st) return st.error();
    return maximize_on_map_ || gtk_window_is_maximized(GTK_WINDOW(window_.get())) != FALSE;
}

Result<bool> GtkShellWindow::is_minimized() const {
    if (auto st = alive(); !st) return st.error();
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkShellWindow::is_visible() const {
    if (auto st = alive(); !st) return st.error();
    return gtk_widget_get_visible(window_.get()) != FALSE;
}

Result<bool> GtkShellWindow::is_decorated() const {
    if (auto st = alive(); !st) return st.error();
    return gtk_window_get_decorated(GTK_WINDOW(window_.get())) != FALSE;
}

Result<bool> GtkShellWindow::is_fullscreen() const {
    if (auto st = alive(); !st) return st.error();
    return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<PhysicalSize> GtkShellWindow::inner_size() const {
    if (auto st = alive(); !st) return st.error();
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
    int s = scale();
    return PhysicalSize{static_cast<uint32_t>(std::max(0, width) * s), static_cast<uint32_t>(std::max(0, height) * s)};
}

Result<PhysicalPosition> GtkShellWindow::outer_position() const {
    if (auto st = alive(); !st) return st.error();
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
    int s = scale();
    return PhysicalPosition{x * s, y * s};
}

Result<std::vector<Monitor>> GtkShellWindow::monitors() const {
    if (auto st = alive(); !st) return st.error();
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    if (!display) return Error{"no display"};
    std::vector<Monitor> out;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
        Monitor m;
        m.position = {area.x * s, area.y * s};
        m.size = {static_cast<uint32_t>(std::max(0, area.width) * s), static_cast<uint32_t>(std::max(0, area.height) * s)};
        m.scale = s;
        out.push_back(m);
    }
    return out;
}

void GtkShellWindow::eval(const std::string& script) {
    if (web_ && !destroyed_) web_->eval(script);
}

// ---- Creation ---------------------------------------------------------------

Result<std::shared_ptr<Window>> make_window(const WindowConfig& config, WebHost& host) {
    if (!gdk_display_get_default()) return Error{"no display is open"};
    g_set_application_name(host.app().context().config.product_name.c_str());

    // Every window of the application wears its icon (also in task switchers).
    static bool icon_set = false;
    if (!icon_set) {
        if (const auto& icon = host.app().context().default_window_icon) {
            if (auto pixbuf = pixbuf_from_icon(*icon)) gtk_window_set_default_icon(pixbuf.value().get());
        }
        icon_set = true;
    }

    auto window = std::make_shared<GtkShellWindow>(config, host);
    // The window is placed, shown and painted first; what can keep the web
    // view from being made is checked now, so that it still fails here.
    if (auto st = WebView::prepare(host); !st) return st.error();
    window->attach_web_view_later(config, host);
    return std::shared_ptr<Window>(window);
}

}  // namespace shell::gtk
