#include "badge.h"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "services.h"
#include "shell/bridge.h"

namespace embedded {
extern const uint8_t js_badge[];
extern const size_t js_badge_size;
}  // namespace embedded

namespace tavolin::services {

struct BadgeService::State {
    std::shared_ptr<BadgePort> port;
    BadgeListener on_change;

    mutable std::mutex lock;
    std::optional<shell::Badge> badge;
    // The window and document that set it.
    std::string window;
    uint64_t document = 0;

    // UI thread only: what the window and the listener were last told.
    std::optional<shell::Badge> shown;
};

namespace {

using json = nlohmann::json;

// The largest count a page's number carries exactly.
constexpr uint64_t kMaxCount = (uint64_t(1) << 53) - 1;

// Tells the window and the listener, on the UI thread, whatever the badge is
// by then: changes that come fast are shown once.
void show_later(const std::shared_ptr<BadgeService::State>& state, shell::AppHandle& app) {
    app.post([state, app]() mutable {
        std::optional<shell::Badge> badge;
        std::string label;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            badge = state->badge;
            label = state->window;
        }
        if (badge == state->shown) return;
        state->shown = badge;
        if (auto window = app.window(label); window && state->port) state->port->show(*window, badge);
        if (state->on_change) state->on_change(app, badge);
    });
}

std::string invalid(const char* key, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `set`: " + why;
}

}  // namespace

BadgeService::BadgeService(std::shared_ptr<BadgePort> port, BadgeListener on_change)
    : state_(std::make_shared<State>()) {
    state_->port = std::move(port);
    state_->on_change = std::move(on_change);
}

std::vector<std::string> BadgeService::init_scripts() const {
    return {std::string(reinterpret_cast<const char*>(embedded::js_badge), embedded::js_badge_size)};
}

void BadgeService::on_window_created(shell::AppHandle& app, shell::Window& window) {
    // A new top document starts without the badge the last one set; it may
    // set one again.
    window.on_event([state = state_, app, &window](shell::WindowEvent& event) mutable {
        if (event.kind != shell::WindowEvent::Kind::DocumentStarted) return;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            if (!state->badge || state->window != window.label() || state->document == window.document()) return;
            state->badge.reset();
        }
        show_later(state, app);
    });
}

std::optional<shell::Badge> BadgeService::badge() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->badge;
}

bool BadgeService::handle(shell::AppHandle& app, shell::Invocation& call) {
    const std::string name = call.name();
    std::optional<shell::Badge> badge;
    if (name == "set") {
        // Without "contents" (or null) a flag; 0 clears, as the Badging API has it.
        auto it = call.args().find("contents");
        if (it != call.args().end() && !it->is_null()) {
            if (!it->is_number_unsigned() || it->get<uint64_t>() > kMaxCount) {
                call.reject(invalid("contents", "invalid type: " + std::string(it->type_name()) +
                                                    ", expected an integer from 0 to " + std::to_string(kMaxCount)));
                return true;
            }
            if (uint64_t count = it->get<uint64_t>()) badge = shell::Badge{count};
        } else {
            badge = shell::Badge{};
        }
    } else if (name != "clear") {
        return false;
    }
    bool current;
    {
        // Held while the document is compared, so that a new document's
        // clearing cannot slip in between: the page's word counts only while
        // its document is the window's.
        std::lock_guard<std::mutex> hold(state_->lock);
        auto window = app.window(call.window());
        current = window && window->document() == call.document();
        if (current) {
            state_->badge = badge;
            state_->window = call.window();
            state_->document = call.document();
        }
    }
    if (current) show_later(state_, app);
    call.resolve(nullptr);  // a page that has gone changes nothing
    return true;
}

std::unique_ptr<shell::Service> badge(std::function<void(shell::AppHandle&, const std::optional<shell::Badge>&)> on_change) {
    return std::make_unique<BadgeService>(std::shared_ptr<BadgePort>(make_badge_port()), std::move(on_change));
}

}  // namespace tavolin::services
