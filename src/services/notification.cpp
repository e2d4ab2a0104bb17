/*
 * Reads the page's notification options and action types into typed records, with strict checks on
 * types, ranges and duplicate keys, and answers the bridge's notification commands. A toast that
 * no one can hear actions from is shown on a spawned task and never awaited. Otherwise it is
 * queued for a single "notification" thread. That thread shows each queued toast, waits for its
 * outcome, and passes the outcome to in-process handlers, to page listeners and to the page's own
 * Notification object. A click on a toast grants its document one focus() within a grace period.
 * Service, thread and outcome receivers share one State, with a mutex for each part.
 */
#include "notification.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <random>
#include <string_view>

#include "build_config.h"
#include "services.h"
#include "shell/log.h"
#include "shell/path.h"
#include "shell/platform.h"
#include "shell/thread.h"

namespace embedded {
// The page-side script whose text init_scripts hands out after filling in its placeholder.
extern const uint8_t js_notification_shim[];
extern const size_t js_notification_shim_size;
}  // namespace embedded

namespace tavolin::services {

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// ---- Reading records --------------------------------------------------------

struct ReadError {
    // Carries the full text, location included, that reading() turns into the shell::Error.
    std::string message;
};

// One JSON object being read: where it is (for messages), what it holds, and
// which of its keys were given twice.
class Record {
public:
    // Throws when the value is not an object or when any listed key was given twice. Keys outside
    // the list are neither checked for duplicates nor rejected. The Record keeps references, so
    // value and duplicates must outlive it.
    Record(const json& value, std::string where, const shell::DuplicateKeys& duplicates,
           std::initializer_list<const char*> keys)
        : value_(value), where_(std::move(where)), duplicates_(duplicates) {
        if (!value.is_object()) fail_type(where_, value, "an object");
        for (const char* k : keys)
            if (duplicates_.has(k))
                throw ReadError{"duplicate key \"" + std::string(k) + "\"" + (where_.empty() ? "" : " in " + where_)};
    }

    // Returns a pointer into value_ that stays valid while the JSON lives, or null when the key is
    // absent; a JSON null is present.
    const json* get(const char* key) const {
        auto it = value_.find(key);
        return it == value_.end() ? nullptr : &*it;
    }
    // Joins the path for messages: where_ "schedule.at" with key "date" gives "schedule.at.date".
    // An empty where_ gives the bare key.
    std::string where(const char* key) const { return where_.empty() ? key : where_ + "." + key; }
    // The duplicate record of the child object under key, handed on to a nested Record.
    const shell::DuplicateKeys& duplicates(const char* key) const { return duplicates_.in(key); }

    // Always throws, with a message such as: invalid type: number, expected a string at "title".
    [[noreturn]] static void fail_type(const std::string& where, const json& v, const char* expected) {
        throw ReadError{"invalid type: " + std::string(v.type_name()) + ", expected " + expected +
                        (where.empty() ? "" : " at \"" + where + "\"")};
    }

    // Throws "missing key" only when the key is absent; null counts as present and is left to the
    // caller's type check.
    const json& required(const char* key) const {
        const json* v = get(key);
        if (!v) throw ReadError{"missing key \"" + std::string(key) + "\"" + (where_.empty() ? "" : " in " + where_)};
        return *v;
    }

    // An absent key and a JSON null both give nullopt; any other non-string throws.
    std::optional<std::string> optional_string(const char* key) const {
        const json* v = get(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) fail_type(where(key), *v, "a string or null");
        return v->get<std::string>();
    }
    std::string string(const char* key) const {
        const json& v = required(key);
        if (!v.is_string()) fail_type(where(key), v, "a string");
        return v.get<std::string>();
    }
    // An absent key gives false, but null is rejected here, unlike in optional_boolean.
    bool boolean(const char* key) const {
        const json* v = get(key);
        if (!v) return false;
        if (!v->is_boolean()) fail_type(where(key), *v, "a boolean");
        return v->get<bool>();
    }
    std::optional<bool> optional_boolean(const char* key) const {
        const json* v = get(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_boolean()) fail_type(where(key), *v, "a boolean or null");
        return v->get<bool>();
    }
    // An absent key or null gives nullopt; anything else must be an integer in [low, high].
    std::optional<int64_t> optional_integer(const char* key, int64_t low, int64_t high) const {
        const json* v = get(key);
        if (!v || v->is_null()) return std::nullopt;
        return integer(where(key), *v, low, high);
    }
    // An unsigned JSON number is compared with high only; a signed one is compared with both
    // bounds. Floats such as 1.0 are not integers in the library and are rejected. With 0..255,
    // the value 300 fails with "expected an integer from 0 to 255".
    static int64_t integer(const std::string& where, const json& v, int64_t low, int64_t high) {
        std::string range = "an integer from " + std::to_string(low) + " to " + std::to_string(high);
        if (v.is_number_unsigned()) {
            uint64_t u = v.get<uint64_t>();
            if (u > uint64_t(high)) fail_type(where, v, range.c_str());
            return int64_t(u);
        }
        if (!v.is_number_integer()) fail_type(where, v, range.c_str());
        int64_t i = v.get<int64_t>();
        if (i < low || i > high) fail_type(where, v, range.c_str());
        return i;
    }

private:
    const json& value_;
    std::string where_;
    const shell::DuplicateKeys& duplicates_;
};

// "2025-01-31T08:00:00+01:00", "…Z", with optional fractions of a second:
// YYYY-MM-DD, "T", "t" or " ", hh:mm:ss (second 60 for a leap second), then
// "Z", "z" or ±hh:mm. Read by hand: a std::regex would bring the whole C++
// locale machinery into the executable for this one check.
bool is_offset_date_time(const std::string& s) {
    // A single cursor i, shared by the lambdas below, walks the string. Each matcher advances it
    // only on the characters it accepts.
    size_t i = 0;
    auto digit = [&] {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        ++i;
        return true;
    };
    auto literal = [&](std::string_view any) {
        if (i >= s.size() || any.find(s[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    // Two digits from "00" up to max.
    auto two = [&](int low, int max) {
        // Needs two digits, then checks the range: "13" for a month (1..12) fails.
        if (i + 2 > s.size() || s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9') return false;
        int v = (s[i] - '0') * 10 + (s[i + 1] - '0');
        i += 2;
        return v >= low && v <= max;
    };
    // Each field is range-checked on its own, so a day is checked against 31 whatever the month or
    // year.
    if (!(digit() && digit() && digit() && digit() && literal("-") && two(1, 12) && literal("-") && two(1, 31) &&
          literal("Tt ") && two(0, 23) && literal(":") && two(0, 59) && literal(":") && two(0, 60)))
        return false;
    // A fraction needs at least one digit: "08:00:00." fails, while "08:00:00.5" goes on.
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digit()) return false;
        while (digit()) {
        }
    }
    // After "Z" the string must end. An offset must have the colon form, so "+01:00" passes and
    // "+0100" fails.
    if (literal("Zz")) return i == s.size();
    return literal("+-") && two(0, 23) && literal(":") && two(0, 59) && i == s.size();
}

// Rebuilds the schedule in a fixed key order, with defaults filled in, so any unknown keys inside
// the chosen kind are dropped.
ordered read_schedule(const json& value, const shell::DuplicateKeys& dups) {
    Record r(value, "schedule", dups, {"at", "interval", "every"});
    // The parsed value keeps one copy of a duplicated key, so {"at":…,"at":…} has size 1; the
    // Record above rejects that case first. An empty object and two kinds both fail here.
    if (value.size() != 1)
        throw ReadError{"\"schedule\" must hold exactly one of \"at\", \"interval\", \"every\""};
    // The single key names the kind.
    const std::string kind = value.begin().key();
    ordered out = ordered::object();
    if (kind == "at") {
        Record at(value.at("at"), "schedule.at", r.duplicates("at"), {"date", "repeating", "allowWhileIdle"});
        std::string date = at.string("date");
        if (!is_offset_date_time(date))
            throw ReadError{"invalid value at \"schedule.at.date\": expected an ISO 8601 date-time with offset"};
        // repeating and allowWhileIdle become false when absent.
        out["at"] = ordered{{"date", date}, {"repeating", at.boolean("repeating")},
                            {"allowWhileIdle", at.boolean("allowWhileIdle")}};
    } else if (kind == "interval") {
        static const char* const fields[] = {"year", "month", "day", "weekday", "hour", "minute", "second"};
        Record iv(value.at("interval"), "schedule.interval", r.duplicates("interval"), {"interval", "allowWhileIdle"});
        Record inner(iv.required("interval"), "schedule.interval.interval", iv.duplicates("interval"),
                     {"year", "month", "day", "weekday", "hour", "minute", "second"});
        ordered fields_out = ordered::object();
        for (const char* f : fields) {
            // Each field is 0..255 or null. Absent fields are written as null, so the output
            // always holds all seven.
            auto n = inner.optional_integer(f, 0, 255);
            fields_out[f] = n ? ordered(*n) : ordered(nullptr);
        }
        out["interval"] = ordered{{"interval", fields_out}, {"allowWhileIdle", iv.boolean("allowWhileIdle")}};
    } else if (kind == "every") {
        static const std::set<std::string> units{"year", "month", "twoWeeks", "week", "day", "hour", "minute", "second"};
        Record ev(value.at("every"), "schedule.every", r.duplicates("every"), {"interval", "count", "allowWhileIdle"});
        std::string unit = ev.string("interval");
        if (!units.count(unit)) throw ReadError{"unknown value \"" + unit + "\" at \"schedule.every.interval\""};
        // count is required, unlike the flags, and must lie in 0..255.
        int64_t count = Record::integer("schedule.every.count", ev.required("count"), 0, 255);
        out["every"] = ordered{{"interval", unit}, {"count", count}, {"allowWhileIdle", ev.boolean("allowWhileIdle")}};
    } else {
        throw ReadError{"unknown key \"" + kind + "\" in schedule: expected \"at\", \"interval\" or \"every\""};
    }
    return out;
}

// One engine, seeded once and guarded by a lock, because notify calls may run on any thread. The
// 32-bit draw is cast, so ids can be negative.
int32_t random_id() {
    static std::mutex lock;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> hold(lock);
    return int32_t(engine());
}

NotificationData read_data(const json& value, const shell::DuplicateKeys& dups) {
    Record r(value, "", dups,
             {"id", "channelId", "title", "body", "schedule", "largeBody", "summary", "actionTypeId", "group",
              "groupSummary", "sound", "inboxLines", "icon", "largeIcon", "iconColor", "attachments", "extra",
              "ongoing", "autoCancel", "silent", "when", "usesChronometer", "chronometerCountDown"});
    NotificationData d;
    auto id = r.get("id");
    // A given id must fit int32_t, and an explicit null is rejected by integer(). Only an absent
    // id gets a random one.
    d.id = id ? int32_t(Record::integer("id", *id, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()))
              : random_id();
    d.channel_id = r.optional_string("channelId");
    d.title = r.optional_string("title");
    d.body = r.optional_string("body");
    // A null schedule counts as none.
    if (auto s = r.get("schedule"); s && !s->is_null()) d.schedule = read_schedule(*s, r.duplicates("schedule"));
    d.large_body = r.optional_string("largeBody");
    d.summary = r.optional_string("summary");
    d.action_type_id = r.optional_string("actionTypeId");
    d.group = r.optional_string("group");
    d.group_summary = r.boolean("groupSummary");
    d.sound = r.optional_string("sound");
    // An absent list leaves inbox_lines empty, but null is rejected as not an array. A bad item is
    // reported as at "inboxLines[2]".
    if (auto lines = r.get("inboxLines")) {
        if (!lines->is_array()) Record::fail_type("inboxLines", *lines, "an array of strings");
        for (size_t i = 0; i < lines->size(); ++i) {
            const json& line = (*lines)[i];
            if (!line.is_string()) Record::fail_type("inboxLines[" + std::to_string(i) + "]", line, "a string");
            d.inbox_lines.push_back(line.get<std::string>());
        }
    }
    d.icon = r.optional_string("icon");
    d.large_icon = r.optional_string("largeIcon");
    d.icon_color = r.optional_string("iconColor");
    if (auto list = r.get("attachments")) {
        if (!list->is_array()) Record::fail_type("attachments", *list, "an array of attachments");
        for (size_t i = 0; i < list->size(); ++i) {
            std::string at = "attachments[" + std::to_string(i) + "]";
            // Duplicate info for each element is looked up by its index as a string.
            Record a((*list)[i], at, r.duplicates("attachments").in(std::to_string(i)), {"id", "url"});
            d.attachments.push_back({a.string("id"), a.string("url")});
        }
    }
    if (auto extra = r.get("extra")) {
        if (!extra->is_object()) Record::fail_type("extra", *extra, "an object");
        // extra as a whole is rejected when its duplicate record reports any duplicate.
        if (r.duplicates("extra").any()) throw ReadError{"duplicate key in extra"};
        // Converted, not written out and parsed again: parsing into the
        // ordered type looks each key up among those before it, which costs
        // the square of their number (seconds for a page's 80,000 keys).
        d.extra = ordered(*extra);
    }
    d.ongoing = r.boolean("ongoing");
    d.auto_cancel = r.boolean("autoCancel");
    d.silent = r.boolean("silent");
    // when must lie in 0..INT64_MAX and is stored unsigned.
    if (auto when = r.optional_integer("when", 0, std::numeric_limits<int64_t>::max())) d.when = uint64_t(*when);
    d.uses_chronometer = r.boolean("usesChronometer");
    d.chronometer_count_down = r.boolean("chronometerCountDown");
    return d;
}

// Validates the whole shape. Only the ids, action ids and titles are kept; the other fields are
// type-checked and then dropped.
std::vector<ActionType> read_types(const json& value, const shell::DuplicateKeys& dups) {
    if (!value.is_array()) Record::fail_type("", value, "an array of action types");
    std::vector<ActionType> out;
    for (size_t i = 0; i < value.size(); ++i) {
        std::string at = "[" + std::to_string(i) + "]";
        Record t(value[i], at, dups.in(std::to_string(i)),
                 {"id", "actions", "hiddenPreviewsBodyPlaceholder", "customDismissAction", "allowInCarPlay",
                  "hiddenPreviewsShowTitle", "hiddenPreviewsShowSubtitle"});
        ActionType type{t.string("id"), {}};
        // Read only for the type check; the result is discarded.
        t.optional_string("hiddenPreviewsBodyPlaceholder");
        for (const char* flag :
             {"customDismissAction", "allowInCarPlay", "hiddenPreviewsShowTitle", "hiddenPreviewsShowSubtitle"})
            t.boolean(flag);
        const json& actions = t.required("actions");
        if (!actions.is_array()) Record::fail_type(t.where("actions"), actions, "an array of actions");
        for (size_t j = 0; j < actions.size(); ++j) {
            Record a(actions[j], at + ".actions[" + std::to_string(j) + "]",
                     t.duplicates("actions").in(std::to_string(j)),
                     {"id", "title", "requiresAuthentication", "foreground", "destructive", "input",
                      "inputButtonTitle", "inputPlaceholder"});
            Action action{a.string("id"), a.string("title")};
            for (const char* flag : {"requiresAuthentication", "foreground", "destructive", "input"}) a.boolean(flag);
            a.optional_string("inputButtonTitle");
            a.optional_string("inputPlaceholder");
            type.actions.push_back(std::move(action));
        }
        out.push_back(std::move(type));
    }
    return out;
}

// Turns a thrown ReadError into an error result. Other exceptions are not caught here.
template <class F>
auto reading(F&& f) -> shell::Result<decltype(f())> {
    try {
        return f();
    } catch (const ReadError& e) {
        return shell::Error{e.message};
    }
}

ordered or_null(const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); }

// ---- Command arguments ------------------------------------------------------

std::string missing(const std::string& command, const char* key) {
    // Gives, for example, "command notify missing required key options".
    return "command " + command + " missing required key " + key;
}

std::string invalid(const std::string& command, const char* key, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + why;
}

// Null when the argument is absent; a JSON null is returned as present.
const json* arg(const shell::Invocation& call, const char* key) {
    auto it = call.args().find(key);
    return it == call.args().end() ? nullptr : &*it;
}

}  // namespace

shell::Result<NotificationData> read_notification_data(const json& value, const shell::DuplicateKeys& duplicates) {
    return reading([&] { return read_data(value, duplicates); });
}

shell::Result<std::vector<ActionType>> read_action_types(const json& value,
                                                         const shell::DuplicateKeys& duplicates) {
    return reading([&] { return read_types(value, duplicates); });
}

// Always writes every key, in a fixed order, with null for unset optionals. This is the
// notification shape that actionPerformed events carry.
ordered to_json(const NotificationData& d) {
    ordered out = ordered::object();
    out["id"] = d.id;
    out["channelId"] = or_null(d.channel_id);
    out["title"] = or_null(d.title);
    out["body"] = or_null(d.body);
    out["schedule"] = d.schedule ? *d.schedule : ordered(nullptr);
    out["largeBody"] = or_null(d.large_body);
    out["summary"] = or_null(d.summary);
    out["actionTypeId"] = or_null(d.action_type_id);
    out["group"] = or_null(d.group);
    out["groupSummary"] = d.group_summary;
    out["sound"] = or_null(d.sound);
    out["inboxLines"] = d.inbox_lines;
    out["icon"] = or_null(d.icon);
    out["largeIcon"] = or_null(d.large_icon);
    out["iconColor"] = or_null(d.icon_color);
    ordered attachments = ordered::array();
    for (auto& a : d.attachments) attachments.push_back(ordered{{"id", a.id}, {"url", a.url}});
    out["attachments"] = attachments;
    out["extra"] = d.extra;
    out["ongoing"] = d.ongoing;
    out["autoCancel"] = d.auto_cancel;
    out["silent"] = d.silent;
    out["when"] = d.when ? ordered(*d.when) : ordered(nullptr);
    out["usesChronometer"] = d.uses_chronometer;
    out["chronometerCountDown"] = d.chronometer_count_down;
    return out;
}

// True when the executable's folder lies within build_dir, as shell::is_within judges it.
bool is_development_build(std::string_view exe_path, std::string_view build_dir) {
    return shell::is_within(shell::Path::from_utf8(exe_path).parent().utf8(), build_dir);
}

// ---- The service ------------------------------------------------------------

struct Listener {
    // The event name the page registered and the channel it is sent to.
    std::string event;
    shell::Channel channel;
};

// A toast to show and await, and then its wait. events: the page's own
// Notification object that listens to this toast, if any.
struct ToastJob {
    ToastRequest request;
    NotificationData data;
    std::optional<shell::Channel> events;
};

struct ToastWait {
    // Taken from last_wait; outcome_receiver uses it to find this wait.
    uint64_t id = 0;
    // Creation time plus limits.limit. Every wait gets the same limit, so the deque's order is
    // deadline order.
    std::chrono::steady_clock::time_point deadline;
    // Null until the presenter has shown the toast. Releasing it lets the toast go.
    std::unique_ptr<ToastWatch> watch;
    NotificationData data;
    std::optional<shell::Channel> events;
    // Set by the outcome receiver under waits_lock; only the first outcome is kept.
    std::optional<ToastOutcome> outcome;
    bool withdrawn = false;  // the page's object closed it
};

// The one focus() a document may make soon after a click on its toast.
struct FocusGrant {
    std::string window;
    uint64_t document = 0;
    std::chrono::steady_clock::time_point deadline;
};

// Shared through shared_ptr by the service, the serving thread and posted tasks; outcome receivers
// hold it only weakly.
struct NotificationService::State {
    std::shared_ptr<ToastPresenter> presenter;
    ToastWaits limits;
    WindowRaiser raise;
    std::chrono::milliseconds focus_grace{};

    std::mutex grant_lock;
    // At most one grant at a time; a later click replaces the earlier grant.
    std::optional<FocusGrant> grant;

    std::mutex handlers_lock;
    std::vector<ActionHandler> handlers;

    std::mutex listeners_lock;
    std::vector<Listener> listeners;

    std::mutex types_lock;
    std::map<std::string, ActionType> types;

    // The action path's toasts: queued to be shown, then awaited (oldest
    // first, so by deadline), all served by one thread while there are any.
    mutable std::mutex waits_lock;
    std::condition_variable waits_changed;
    std::deque<ToastJob> to_show;
    std::deque<ToastWait> waits;
    // True while the serving thread runs. It is set and cleared under waits_lock, so at most one
    // such thread exists.
    bool waiter = false;
    // Counts waits, so each receiver id is distinct.
    uint64_t last_wait = 0;
};

namespace {

constexpr std::string_view kActionEvent = "actionPerformed";

// Shows the toast; one the system would not show is noted (why, never what it said).
shell::Result<std::unique_ptr<ToastWatch>> present_toast(ToastPresenter& presenter, const ToastRequest& request,
                                                         OutcomeReceiver receiver) {
    // Returns the presenter's result unchanged; a failure is only logged.
    auto shown = presenter.present(request, std::move(receiver));
    if (!shown) shell::log("a notification was not shown: ", shown.error().message);
    return shown;
}

// Runs the raiser on the UI thread through app.post. Does nothing when no raiser was given.
void raise_window(NotificationService::State& state, shell::AppHandle& app) {
    if (!state.raise) return;
    app.post([raise = state.raise, app]() mutable { raise(app); });
}

// What the page's own Notification object hears of its toast: "click" for
// the toast itself, "close" once it is gone otherwise. False when its
// document is gone.
bool tell_object(NotificationService::State& state, shell::AppHandle& app, const shell::Channel& events,
                 const ToastOutcome& o) {
    // Only an activation with no arguments is a click on the toast itself. A button's activation
    // carries its id and, like a dismissal, reaches the object as "close".
    const bool click = o.kind == ToastOutcome::Kind::Activated && o.arguments.empty();
    if (click) {
        // Granted before the page hears of the click, so that a focus() in
        // its handler finds it.
        std::lock_guard<std::mutex> hold(state.grant_lock);
        // The grant expires focus_grace after the click and replaces any earlier one.
        state.grant = FocusGrant{events.window, events.document, std::chrono::steady_clock::now() + state.focus_grace};
    }
    // Returns the send result, which is false when the document is gone.
    return shell::send_to_channel(app, events, json{{"type", click ? "click" : "close"}});
}

// A click reaches the in-process handlers, the page listeners for actions
// and the toast's own object; a dismissal only the object. A click on the
// toast itself that no page hears any more (its page reloaded or went
// elsewhere) shows the window rather than nothing.
void deliver(NotificationService::State& state, shell::AppHandle& app, const ToastOutcome& o,
             const NotificationData& data, const std::optional<shell::Channel>& events) {
    // A failed toast tells no one, not even its object.
    if (o.kind == ToastOutcome::Kind::Failed) return;
    bool heard = events && tell_object(state, app, *events, o);
    // Dismissals stop here, once the object has been told.
    if (o.kind != ToastOutcome::Kind::Activated) return;

    ordered event = ordered::object();
    // actionId is "tap" for the toast body and the button id otherwise; inputValue is always null.
    event["actionId"] = o.arguments.empty() ? "tap" : o.arguments;
    event["inputValue"] = nullptr;
    event["notification"] = to_json(data);

    // Handlers run on a copy, outside the lock, so one may call add_action_handler without
    // deadlocking.
    std::vector<ActionHandler> handlers;
    {
        std::lock_guard<std::mutex> hold(state.handlers_lock);
        handlers = state.handlers;
    }
    for (auto& h : handlers) h(event);
    heard = heard || !handlers.empty();

    {
        // The listeners lock is held while sending, so the list cannot change during delivery.
        std::lock_guard<std::mutex> hold(state.listeners_lock);
        auto& list = state.listeners;
        for (auto it = list.begin(); it != list.end();) {
            if (it->event != kActionEvent) {
                ++it;
            } else if (shell::send_to_channel(app, it->channel, event)) {
                heard = true;
                ++it;
            } else {
                it = list.erase(it);  // a page that has gone away cannot hear it; forget its listener
            }
        }
    }
    // Only an unheard click on the toast body raises the window; an unheard button click does
    // nothing.
    if (!heard && o.arguments.empty()) raise_window(state, app);
}

// Hands the outcome to its wait, if the wait is still there. Weak: the
// receiver lives inside the presenter's toast, which the wait's watch keeps.
OutcomeReceiver outcome_receiver(const std::shared_ptr<NotificationService::State>& state, uint64_t id) {
    // The lock guards against a receiver firing after the service is gone. Each fired outcome
    // wakes the serving thread.
    return [weak = std::weak_ptr<NotificationService::State>(state), id](const ToastOutcome& o) {
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard<std::mutex> hold(state->waits_lock);
        for (auto& w : state->waits)
            if (w.id == id && !w.outcome) {
                w.outcome = o;
                state->waits_changed.notify_one();
            }
    };
}

// The "notification" thread: shows the queued toasts one after another and
// awaits them, delivering each outcome as it comes and giving each wait up at
// its deadline; it ends once nothing is queued or awaited. Watches are let go
// (and with them the toasts) outside the lock.
void serve_toasts(std::shared_ptr<NotificationService::State> state, shell::AppHandle app) {
    // Each pass takes the first matching step: a heard outcome, a withdrawal, an expired front
    // wait, the next queued toast, or else sleeping. The lock is dropped around every call into
    // the presenter, the watches and deliver, so receivers, which take waits_lock, and commands
    // can run meanwhile.
    std::unique_lock<std::mutex> hold(state->waits_lock);
    for (;;) {
        auto& waits = state->waits;
        auto heard = std::find_if(waits.begin(), waits.end(), [](const ToastWait& w) { return w.outcome.has_value(); });
        if (heard != waits.end()) {
            ToastWait done = std::move(*heard);
            waits.erase(heard);
            hold.unlock();
            // The watch is dropped before delivery, so the toast is let go first.
            done.watch.reset();
            deliver(*state, app, *done.outcome, done.data, done.events);
            hold.lock();
            continue;
        }
        // Needs a watch: a withdrawn toast that is not yet shown stays until its watch arrives,
        // and the next pass withdraws it.
        auto closed = std::find_if(waits.begin(), waits.end(), [](const ToastWait& w) { return w.withdrawn && w.watch; });
        if (closed != waits.end()) {
            ToastWait done = std::move(*closed);
            waits.erase(closed);
            hold.unlock();
            done.watch->withdraw();
            done.watch.reset();
            hold.lock();
            continue;
        }
        // The front wait is the oldest, so it expires first. An expired wait only lets its toast
        // go; no outcome is delivered.
        if (!waits.empty() && waits.front().deadline <= std::chrono::steady_clock::now()) {
            ToastWait expired = std::move(waits.front());
            waits.pop_front();
            hold.unlock();
            expired.watch.reset();
            hold.lock();
            continue;
        }
        if (!state->to_show.empty()) {
            ToastJob job = std::move(state->to_show.front());
            state->to_show.pop_front();
            uint64_t id = ++state->last_wait;
            waits.push_back(
                {id, std::chrono::steady_clock::now() + state->limits.limit, nullptr, job.data, job.events, {}});
            std::unique_ptr<ToastWatch> oldest;
            // With most at 3, showing a fourth toast drops the oldest wait, and that watch is
            // released outside the lock.
            if (waits.size() > state->limits.most) {
                oldest = std::move(waits.front().watch);
                waits.pop_front();
            }
            hold.unlock();
            oldest.reset();
            auto watch = present_toast(*state->presenter, job.request, outcome_receiver(state, id));
            hold.lock();
            // Only this thread removes waits, so it is still there.
            auto it = std::find_if(waits.begin(), waits.end(), [id](const ToastWait& w) { return w.id == id; });
            if (it == waits.end()) continue;
            // A toast that failed to show leaves no wait behind.
            if (watch.ok())
                it->watch = std::move(watch.value());
            else
                waits.erase(it);  // not shown: nothing to await
            continue;
        }
        // waiter is cleared under the lock before the thread returns, so the next notify starts a
        // new thread.
        if (waits.empty()) {
            state->waiter = false;
            return;
        }
        // Sleeps until the earliest deadline. notify, close and receivers wake it sooner through
        // waits_changed.
        state->waits_changed.wait_until(hold, waits.front().deadline);
    }
}

}  // namespace

NotificationService::NotificationService(std::shared_ptr<ToastPresenter> presenter, ToastWaits waits,
                                         WindowRaiser raise, std::chrono::milliseconds focus_grace)
    : state_(std::make_shared<State>()) {
    state_->presenter = std::move(presenter);
    state_->limits = waits;
    state_->raise = std::move(raise);
    state_->focus_grace = focus_grace;
}

std::vector<std::string> NotificationService::init_scripts() const {
    std::string shim(reinterpret_cast<const char*>(embedded::js_notification_shim), embedded::js_notification_shim_size);
    // Every occurrence is replaced. The search resumes at the replacement, which does not contain
    // the placeholder, so the loop ends.
    static constexpr std::string_view placeholder = "__TEMPLATE_windows__";
    for (size_t at = shim.find(placeholder); at != std::string::npos; at = shim.find(placeholder, at))
        shim.replace(at, placeholder.size(), "true");
    return {shim};
}

// Handlers are never removed; each later click reaches all of them.
void NotificationService::add_action_handler(ActionHandler handler) {
    std::lock_guard<std::mutex> hold(state_->handlers_lock);
    state_->handlers.push_back(std::move(handler));
}

// Counts queued and awaited toasts together, and reports whether the serving thread is running.
NotificationService::Waiting NotificationService::waiting() const {
    std::lock_guard<std::mutex> hold(state_->waits_lock);
    return {state_->to_show.size() + state_->waits.size(), state_->waiter};
}

// A snapshot of (event, channel id) pairs, taken under the lock.
std::vector<std::pair<std::string, uint32_t>> NotificationService::listeners() const {
    std::lock_guard<std::mutex> hold(state_->listeners_lock);
    std::vector<std::pair<std::string, uint32_t>> out;
    for (auto& l : state_->listeners) out.emplace_back(l.event, l.channel.id);
    return out;
}

namespace {

// Checks that args[key] is there and a string; rejects the call otherwise.
const json* string_arg(shell::Invocation& call, const char* key) {
    // Rejects the call itself, so a caller that gets null only returns.
    const json* v = arg(call, key);
    if (!v)
        call.reject(missing(call.name(), key));
    else if (!v->is_string())
        call.reject(invalid(call.name(), key, "invalid type: " + std::string(v->type_name()) + ", expected a string"));
    return v && v->is_string() ? v : nullptr;
}

void register_action_types(NotificationService::State& state, shell::Invocation& call) {
    const json* types = arg(call, "types");
    if (!types) return call.reject(missing(call.name(), "types"));
    auto read = read_action_types(*types, call.duplicates_in("types"));
    if (!read) return call.reject(invalid(call.name(), "types", read.error().message));
    {
        std::lock_guard<std::mutex> hold(state.types_lock);
        // Types are keyed by id. Registering an id again replaces it, and other earlier types
        // stay.
        for (auto& t : read.value()) state.types[t.id] = t;
    }
    call.resolve(nullptr);
}

void remove_active(shell::Invocation& call) {
    const json* list = arg(call, "notifications");
    if (list && !list->is_null() && !list->is_array())
        return call.reject(invalid(call.name(), "notifications",
                                   "invalid type: " + std::string(list->type_name()) + ", expected an array or null"));
    call.resolve(nullptr);  // Windows keeps no list of ours to remove from
}

void register_listener(NotificationService::State& state, shell::Invocation& call) {
    const json* event = string_arg(call, "event");
    if (!event) return;
    if (!arg(call, "handler")) return call.reject(missing(call.name(), "handler"));
    auto channel = call.channel("handler");
    if (!channel) return call.reject(invalid(call.name(), "handler", "expected a channel"));
    {
        std::lock_guard<std::mutex> hold(state.listeners_lock);
        state.listeners.push_back({event->get<std::string>(), *channel});
    }
    call.resolve(nullptr);
}

void remove_listener(NotificationService::State& state, shell::Invocation& call) {
    const json* event = string_arg(call, "event");
    if (!event) return;
    const json* id = arg(call, "channelId");
    if (!id) return call.reject(missing(call.name(), "channelId"));
    // channelId must be an unsigned integer no larger than UINT32_MAX; -1 and 1.5 are rejected.
    if (!id->is_number_unsigned() || id->get<uint64_t>() > UINT32_MAX)
        return call.reject(invalid(call.name(), "channelId",
                                   "invalid type: " + std::string(id->type_name()) + ", expected an unsigned integer"));
    const std::string name = event->get<std::string>();
    const uint32_t channel_id = uint32_t(id->get<uint64_t>());
    {
        // Channel ids are counted per document; only this window's can match.
        std::lock_guard<std::mutex> hold(state.listeners_lock);
        // Removes every matching listener. When none matches, the call still resolves.
        std::erase_if(state.listeners, [&](const Listener& l) {
            return l.event == name && l.channel.id == channel_id && l.channel.window == call.window();
        });
    }
    call.resolve(nullptr);
}

}  // namespace

bool NotificationService::handle(shell::AppHandle& app, shell::Invocation& call) {
    const std::string name = call.name();
    // Permission is always reported as granted; no prompt is shown.
    if (name == "notify")
        notify(app, call);
    else if (name == "focus")
        focus(app, call);
    else if (name == "close")
        close(call);
    else if (name == "request_permission")
        call.resolve("granted");
    else if (name == "is_permission_granted")
        call.resolve(true);
    else if (name == "register_action_types")
        register_action_types(*state_, call);
    else if (name == "remove_active")
        remove_active(call);
    else if (name == "register_listener")
        register_listener(*state_, call);
    else if (name == "remove_listener")
        remove_listener(*state_, call);
    else
        return false;  // the bridge answers "not found"
    return true;
}

void NotificationService::notify(shell::AppHandle& app, shell::Invocation& call) {
    const json* options = arg(call, "options");
    if (!options) return call.reject(missing("notify", "options"));
    auto data = read_notification_data(*options, call.duplicates_in("options"));
    if (!data) return call.reject(invalid("notify", "options", data.error().message));
    // The page's own Notification object, when it listens to the toast.
    std::optional<shell::Channel> events;
    // An events argument of null counts as absent.
    if (const json* given = arg(call, "events"); given && !given->is_null()) {
        events = call.channel("events");
        if (!events) return call.reject(invalid("notify", "events", "expected a channel"));
    }

    auto exe = shell::executable_path();
    if (!exe) return call.reject(exe.error().message);
    // The executable's file name serves as the app name and as the default icon.
    std::string exe_name = shell::Path::from_utf8(exe.value()).file_name();

    ToastRequest request;
    request.app_name = exe_name;
    // The title falls back to the product name and the body to an empty string.
    request.title = data->title.value_or(app.context().config.product_name);
    request.body = data->body.value_or("");
    request.icon = data->icon.value_or(exe_name);
    request.sound = data->sound;
    // A development build is not installed under the identifier; Windows
    // would drop its toasts, so it borrows a known identity instead.
    if (!is_development_build(exe.value(), TAVOLIN_BUILD_DIR)) request.app_id = app.context().config.identifier;

    // The action path is needed when anyone can hear an outcome: the page's object, an in-process
    // handler, or an actionPerformed listener.
    bool action_path = events.has_value();
    if (!action_path) {
        std::lock_guard<std::mutex> hold(state_->handlers_lock);
        action_path = !state_->handlers.empty();
    }
    if (!action_path) {
        std::lock_guard<std::mutex> hold(state_->listeners_lock);
        for (auto& l : state_->listeners)
            if (l.event == kActionEvent) action_path = true;
    }

    std::shared_ptr<ToastPresenter> presenter = state_->presenter;
    // The call is resolved before the toast is shown, and a failure is only logged, so the page
    // never learns of it.
    if (!action_path) {
        call.resolve(nullptr);
        app.spawn([presenter, request] { (void)present_toast(*presenter, request, nullptr); });
        return;
    }

    // An unknown action type id adds no buttons and raises no error.
    if (data->action_type_id) {
        std::lock_guard<std::mutex> hold(state_->types_lock);
        if (auto it = state_->types.find(*data->action_type_id); it != state_->types.end())
            for (auto& a : it->second.actions) request.buttons.push_back({a.id, a.title});
    }
    std::optional<ToastRequest> unawaited;
    {
        std::lock_guard<std::mutex> hold(state_->waits_lock);
        // The thread is started under waits_lock, so it cannot exit between the check and the
        // push. If it fails to start, the call is rejected and nothing is queued.
        if (!state_->waiter) {
            auto state = state_;
            shell::Status started = shell::start_thread("notification", [state, app] { serve_toasts(state, app); });
            if (!started) return call.reject(started.error().message);
            state_->waiter = true;
        }
        state_->to_show.push_back({request, std::move(data.value()), events});
        // More queued than may be awaited: the oldest one's wait would be
        // pushed out by those behind it as soon as they are shown, so it is
        // shown without one.
        if (state_->to_show.size() > state_->limits.most) {
            unawaited = std::move(state_->to_show.front().request);
            state_->to_show.pop_front();
        }
        state_->waits_changed.notify_one();
    }
    // The overflowing toast is shown with no receiver, so its outcome is never delivered.
    if (unawaited) app.spawn([presenter, r = std::move(*unawaited)] { (void)present_toast(*presenter, r, nullptr); });
    call.resolve(nullptr);
}

// Only right after a click on one of its own toasts, and once: a page must
// not bring the window forward at will.
void NotificationService::focus(shell::AppHandle& app, shell::Invocation& call) {
    // The grant must match the window, the document and the deadline, and it is used up once
    // taken. The call resolves either way, so the page cannot tell whether the window was raised.
    bool granted = false;
    {
        std::lock_guard<std::mutex> hold(state_->grant_lock);
        auto& grant = state_->grant;
        if (grant && grant->window == call.window() && grant->document == call.document() &&
            std::chrono::steady_clock::now() < grant->deadline) {
            granted = true;
            grant.reset();
        }
    }
    if (granted) raise_window(*state_, app);
    call.resolve(nullptr);
}

// The page's object is closed: its toast is not shown if it still waits to
// be, else taken off the screen where the system allows; either way nobody
// awaits it any more.
void NotificationService::close(shell::Invocation& call) {
    // A channel is matched on its window, document and id together.
    if (!arg(call, "events")) return call.reject(missing("close", "events"));
    auto events = call.channel("events");
    if (!events) return call.reject(invalid("close", "events", "expected a channel"));
    auto same = [&](const std::optional<shell::Channel>& c) {
        return c && c->window == events->window && c->document == events->document && c->id == events->id;
    };
    {
        std::lock_guard<std::mutex> hold(state_->waits_lock);
        // Queued jobs are dropped here, while awaited toasts are only marked. The serving thread
        // removes them, delivering any outcome that has already arrived first.
        std::erase_if(state_->to_show, [&](const ToastJob& job) { return same(job.events); });
        for (auto& w : state_->waits)
            if (same(w.events)) w.withdrawn = true;
        state_->waits_changed.notify_one();
    }
    call.resolve(nullptr);
}

// Uses the default ToastWaits and the constructor's default focus grace.
std::unique_ptr<shell::Service> notification(std::function<void(shell::AppHandle&)> raise) {
    return std::make_unique<NotificationService>(std::shared_ptr<ToastPresenter>(make_toast_presenter()), ToastWaits{},
                                                 std::move(raise));
}

}  // namespace tavolin::services
