// The notification service: the page's Notification calls become toasts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/bridge.h"
#include "toast.h"

namespace tavolin::services {

struct Attachment {
    std::string id;
    std::string url;
};

// The request record of "notify", as read from the page.
struct NotificationData {
    int32_t id = 0;
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<nlohmann::ordered_json> schedule;  // validated, normalised
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<Attachment> attachments;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;
    std::optional<uint64_t> when;
    bool uses_chronometer = false;
    bool chronometer_count_down = false;
};

struct Action {
    std::string id;
    std::string title;
};

struct ActionType {
    std::string id;
    std::vector<Action> actions;
};

// Reads a NotificationData strictly. duplicates: the keys inside value that
// the page gave twice (the parsed value keeps only one).
shell::Result<NotificationData> read_notification_data(const nlohmann::json& value,
                                                       const shell::DuplicateKeys& duplicates = {});
shell::Result<std::vector<ActionType>> read_action_types(const nlohmann::json& value,
                                                         const shell::DuplicateKeys& duplicates = {});

// All 23 keys in the record's order; absent values are null.
nlohmann::ordered_json to_json(const NotificationData& data);

// Whether an executable at exe_path was run from the build folder build_dir.
bool is_development_build(std::string_view exe_path, std::string_view build_dir);

using ActionHandler = std::function<void(const nlohmann::ordered_json& event)>;
// Brings the app's window forward; called on the UI thread.
using WindowRaiser = std::function<void(shell::AppHandle& app)>;

// How long after a click on one of its toasts a page's window.focus() may
// bring the window forward (once), as browsers allow in a notification's
// click handler.
inline constexpr std::chrono::milliseconds kFocusGrace = std::chrono::seconds(5);

// Toasts whose actions someone listens for are awaited, by one "notification"
// thread, for at most `limit` each: longer than any toast stays on screen
// (Windows shows one for at most 5 minutes, the longest "dismiss
// notifications after" setting, and says so with Dismissed; the freedesktop
// servers' banners last seconds), with room for a toast that waits behind
// others before it shows. At most `most` are awaited at once: a newer toast
// ends the wait for the oldest (the one least likely to be still on
// screen), and past `most` waiting to be shown, the oldest is shown without
// a wait. Either way every toast is shown; a click on one no longer awaited
// does nothing in the app.
struct ToastWaits {
    std::chrono::milliseconds limit = std::chrono::minutes(10);
    size_t most = 256;
};

class NotificationService : public shell::Service {
public:
    // raise: what a click on a toast that no page hears any more does, and
    // what a page's focus() right after a click on its toast asks for.
    explicit NotificationService(std::shared_ptr<ToastPresenter> presenter, ToastWaits waits = {},
                                 WindowRaiser raise = {}, std::chrono::milliseconds focus_grace = kFocusGrace);

    std::string_view name() const override { return "notification"; }
    std::vector<std::string> init_scripts() const override;
    bool handle(shell::AppHandle& app, shell::Invocation& call) override;

    // In-process listeners for toast actions (the program adds none).
    void add_action_handler(ActionHandler handler);
    // The page listeners registered now, as (event, channel id).
    std::vector<std::pair<std::string, uint32_t>> listeners() const;

    // Toasts awaited (or waiting to be shown and awaited) now, and whether
    // the "notification" thread runs.
    struct Waiting {
        size_t toasts = 0;
        bool thread = false;
    };
    Waiting waiting() const;

    struct State;

private:
    void notify(shell::AppHandle& app, shell::Invocation& call);
    void focus(shell::AppHandle& app, shell::Invocation& call);
    void close(shell::Invocation& call);
    std::shared_ptr<State> state_;
};

}  // namespace tavolin::services
