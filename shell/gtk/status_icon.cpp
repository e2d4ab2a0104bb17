// The XEmbed tray icon: a GtkStatusIcon with a GtkMenu on the right button.
// GTK marks the status icon deprecated, but it is the one tray mechanism GTK 3
// itself carries, and every X11 tray host shows it. It follows the tray's
// manager selection by itself: a tray that starts later still gets the icon.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "shell/gtk/backend.h"
#include "shell/gtk/tray.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace shell::gtk {

namespace {

class XembedIcon final : public StatusIcon {
public:
    XembedIcon(const TrayConfig& config, TrayRoutes routes)
        : config_(config), routes_(std::move(routes)), tooltip_(config.tooltip) {}

    ~XembedIcon() override {
        set_wanted(false);
        if (menu_) gtk_widget_destroy(menu_.get());
    }

    Status build() {
        auto pixbuf = pixbuf_from_icon(config_.icon);
        if (!pixbuf) return pixbuf.error();
        pixbuf_ = std::move(pixbuf.value());

        menu_ = retain(gtk_menu_new());
        for (const MenuItem& item : config_.menu) {
            GtkWidget* widget = nullptr;
            switch (item.kind) {
                case MenuItem::Kind::Separator:
                    widget = gtk_separator_menu_item_new();
                    break;
                case MenuItem::Kind::Check:
                    widget = gtk_check_menu_item_new_with_label(item.label.c_str());
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                    break;
                case MenuItem::Kind::Normal:
                    widget = gtk_menu_item_new_with_label(item.label.c_str());
                    break;
            }
            if (!widget) return Error{"cannot create the menu item \"" + item.id + "\""};
            gtk_widget_set_sensitive(widget, item.enabled);
            if (item.kind != MenuItem::Kind::Separator) {
                // The id travels with the widget; the handler is kept so that a
                // change made by the program does not call it back.
                g_object_set_data_full(G_OBJECT(widget), "tavolin-id", g_strdup(item.id.c_str()), g_free);
                gulong handler = g_signal_connect(widget, "activate", G_CALLBACK(on_item), this);
                if (item.kind == MenuItem::Kind::Check) checks_[item.id] = {GTK_CHECK_MENU_ITEM(widget), handler};
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
        }
        gtk_widget_show_all(menu_.get());
        return {};
    }

    // A status icon asks a tray to dock it only once, when first shown; so
    // each return to an XEmbed tray gets a fresh one.
    void set_wanted(bool wanted) override {
        if (wanted == bool(icon_)) return;
        if (!wanted) {
            g_signal_handlers_disconnect_by_data(icon_.get(), this);
            gtk_status_icon_set_visible(icon_.get(), FALSE);
            icon_.reset();
            return;
        }
        icon_ = adopt(gtk_status_icon_new_from_pixbuf(pixbuf_.get()));
        if (!icon_) return;
        gtk_status_icon_set_name(icon_.get(), g_get_prgname());
        gtk_status_icon_set_title(icon_.get(), config_.tooltip.c_str());
        gtk_status_icon_set_tooltip_text(icon_.get(), tooltip_.c_str());
        g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_press), this);
        g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_release), this);
        g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_popup), this);
    }

    bool embedded() const override { return icon_ && gtk_status_icon_is_embedded(icon_.get()); }

    void set_icon(const Icon& icon) override {
        auto pixbuf = pixbuf_from_icon(icon);
        if (!pixbuf) return;
        pixbuf_ = std::move(pixbuf.value());
        if (icon_) gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf_.get());
    }

    // The title stays the app's name: it names the icon's window.
    void set_tooltip(const std::string& tooltip) override {
        tooltip_ = tooltip;
        if (icon_) gtk_status_icon_set_tooltip_text(icon_.get(), tooltip_.c_str());
    }

    void set_checked(std::string_view id, bool checked) override {
        auto it = checks_.find(std::string(id));
        if (it == checks_.end()) return;
        auto [item, handler] = it->second;
        // Setting the state emits "activate"; the program's handler must not
        // hear its own change.
        g_signal_handler_block(item, handler);
        gtk_check_menu_item_set_active(item, checked);
        g_signal_handler_unblock(item, handler);
    }

    void popup_menu() override {
        GdkEvent* trigger = gtk_get_current_event();  // a copy, or nothing
        gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), trigger);
        if (trigger) gdk_event_free(trigger);
    }

private:
    static TrayEvent::Button button_of(guint button) {
        switch (button) {
            case 2:
                return TrayEvent::Button::Middle;
            case 3:
                return TrayEvent::Button::Right;
            default:
                return TrayEvent::Button::Left;
        }
    }

    void report(const TrayEvent& event) { routes_.click(event); }

    static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
        auto* tray = static_cast<XembedIcon*>(self);
        if (event->button < 1 || event->button > 3) return FALSE;
        TrayEvent e;
        e.button = button_of(event->button);
        if (event->type == GDK_2BUTTON_PRESS) {
            e.kind = TrayEvent::Kind::DoubleClick;
        } else if (event->type == GDK_BUTTON_PRESS) {
            e.state = TrayEvent::State::Down;
        } else {
            return FALSE;  // the third press of a triple click
        }
        tray->report(e);
        if (event->type == GDK_BUTTON_PRESS && event->button == 1 && tray->config_.menu_on_left_click) {
            tray->popup_menu();
            return TRUE;
        }
        return FALSE;
    }

    static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
        auto* tray = static_cast<XembedIcon*>(self);
        if (event->button < 1 || event->button > 3) return FALSE;
        TrayEvent e;
        e.button = button_of(event->button);
        e.state = TrayEvent::State::Up;
        tray->report(e);
        return FALSE;
    }

    // The right button, or the menu key while the icon has the focus.
    static void on_popup(GtkStatusIcon*, guint, guint, gpointer self) { static_cast<XembedIcon*>(self)->popup_menu(); }

    static void on_item(GtkMenuItem* item, gpointer self) {
        auto* tray = static_cast<XembedIcon*>(self);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tavolin-id"));
        if (id) tray->routes_.pick(id);
    }

    TrayConfig config_;
    TrayRoutes routes_;
    std::string tooltip_;
    Object<GdkPixbuf> pixbuf_;
    Object<GtkStatusIcon> icon_;
    Object<GtkWidget> menu_;
    std::map<std::string, std::pair<GtkCheckMenuItem*, gulong>> checks_;
};

}  // namespace

Result<std::unique_ptr<StatusIcon>> make_status_icon(const TrayConfig& config, TrayRoutes routes) {
    auto icon = std::make_unique<XembedIcon>(config, std::move(routes));
    if (auto st = icon->build(); !st) return st.error();
    return std::unique_ptr<StatusIcon>(std::move(icon));
}

}  // namespace shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
