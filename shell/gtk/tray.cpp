// The tray icon on Linux: a StatusNotifierItem where a host shows one (KDE,
// GNOME with its AppIndicator extension, most current panels), else the XEmbed
// status icon (older X11 trays). Both carry the same image, tooltip and menu,
// and hand picks and clicks to the program's handlers; the menu's check marks
// are kept here once for both.
#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/backend.h"
#include "shell/gtk/tray.h"
#include "shell/log.h"

namespace shell::gtk {

namespace {

class GtkTray final : public Tray {
public:
    GtkTray(const TrayConfig& config, AppHandle app) : config_(config), app_(std::move(app)) {}

    Status build() {
        // The parts call back only while they live, and they die with the tray.
        TrayRoutes routes;
        routes.pick = [this](const std::string& id) {
            if (config_.on_menu) config_.on_menu(app_, id);
        };
        routes.click = [this](const TrayEvent& event) {
            if (config_.on_event) config_.on_event(app_, event);
        };
        routes.menu = [this] { icon_->popup_menu(); };
        routes.changed = [this] { follow(); };

        auto icon = make_status_icon(config_, routes);
        if (!icon) return icon.error();
        icon_ = std::move(icon.value());
        notifier_ = start_status_notifier(config_, routes);
        follow();
        return {};
    }

    Status set_checked(std::string_view id, bool checked) override {
        bool found = false;
        for (MenuItem& item : config_.menu)
            if (item.kind == MenuItem::Kind::Check && item.id == id) {
                item.checked = checked;
                found = true;
            }
        if (!found) return Error{"no check item \"" + std::string(id) + "\""};
        icon_->set_checked(id, checked);
        notifier_->set_checked(id, checked);
        return {};
    }

    Status set_tooltip(const std::string& tooltip) override {
        icon_->set_tooltip(tooltip);
        notifier_->set_tooltip(tooltip);
        return {};
    }

    // The XEmbed tray scales the large icon down itself; the item carries
    // each size with a badge of its own.
    Status set_badge(const std::optional<Badge>& badge) override {
        icon_->set_icon(badge ? add_badge(config_.icon, *badge) : config_.icon);
        notifier_->set_badge(badge);
        return {};
    }

    bool shown() const override { return notifier_->shown() || icon_->embedded(); }

private:
    // One icon at a time: the XEmbed one only once it is clear that no
    // StatusNotifierItem host shows the app, and again whenever that host goes.
    void follow() {
        bool xembed = notifier_ && notifier_->settled() && !notifier_->shown();
        icon_->set_wanted(xembed);
        const char* now = !notifier_ || !notifier_->settled() ? nullptr
                          : xembed ? "no StatusNotifierItem host: the XEmbed icon stands in, where a tray holds one"
                                   : "a StatusNotifierItem host shows the tray icon";
        if (now && now != told_) {
            told_ = now;
            log("tray: ", now);
        }
    }

    TrayConfig config_;
    AppHandle app_;
    std::unique_ptr<StatusIcon> icon_;
    std::unique_ptr<StatusNotifier> notifier_;
    const char* told_ = nullptr;  // the kind of tray last logged
};

}  // namespace

Result<std::shared_ptr<Tray>> make_tray(const TrayConfig& config, AppHandle app) {
    if (!gdk_display_get_default()) return Error{"no display is open"};
    auto tray = std::make_shared<GtkTray>(config, std::move(app));
    if (auto st = tray->build(); !st) return st.error();
    return std::shared_ptr<Tray>(tray);
}

}  // namespace shell::gtk
