/*
 * Implements the in-memory platform the unit tests run against. Window actions and tray changes
 * each append a short line to the shared Log and then apply their effect to plain fields the tests
 * read. Window actions and queries fail with "<op> failed" when the operation is named in that
 * window's failing list. The backend keeps created windows and the tray where tests can reach
 * them, and run() calls on_ready and then drains the posted task list. The free functions at the
 * end stand in for the shell's system hooks, using process-wide statics that tests set and read.
 */
#include "fake_platform.h"

#include <algorithm>

namespace fake {

bool Log::has(const std::string& line) const { return index(line) >= 0; }

int Log::index(const std::string& line) const {
    auto it = std::find(lines.begin(), lines.end(), line);
    // Gives the position of the first equal line, or -1 when there is none; has() is built on
    // this.
    return it == lines.end() ? -1 : int(it - lines.begin());
}

bool Window::fails(const std::string& op) const {
    return std::find(failing.begin(), failing.end(), op) != failing.end();
}

// The line is logged before the failure check, so a failing operation still shows in the Log, but
// its effect is skipped.
shell::Status Window::act(const std::string& op, const std::function<void()>& effect) {
    log_.add(op + " " + label());
    if (fails(op)) return shell::Error{op + " failed"};
    effect();
    return {};
}

shell::Result<bool> Window::query(const std::string& op, bool value) const {
    if (fails(op)) return shell::Error{op + " failed"};
    return value;
}

shell::Result<shell::PhysicalSize> Window::inner_size() const {
    if (fails("inner_size")) return shell::Error{"inner_size failed"};
    return size;
}

shell::Result<shell::PhysicalPosition> Window::outer_position() const {
    if (fails("outer_position")) return shell::Error{"outer_position failed"};
    return position;
}

shell::Result<std::vector<shell::Monitor>> Window::monitors() const {
    if (fails("monitors")) return shell::Error{"monitors failed"};
    return screens;
}

// The close request goes through the window's listeners, and their verdict comes back as
// close_prevented.
bool Window::request_close() {
    shell::WindowEvent event{shell::WindowEvent::Kind::CloseRequested};
    return emit(event).close_prevented;
}

shell::Status Tray::set_checked(std::string_view id, bool checked) {
    log_.add("set_checked " + std::string(id) + " " + (checked ? "true" : "false"));
    for (auto& item : config.menu)
        if (item.id == id) item.checked = checked;
    return {};
}

shell::Status Tray::set_tooltip(const std::string& tooltip) {
    log_.add("set_tooltip " + tooltip);
    config.tooltip = tooltip;
    return {};
}

shell::Status Tray::set_badge(const std::optional<shell::Badge>& value) {
    // The line shows the count when there is one, "flag" for a badge without a count, and "none"
    // when the badge is cleared.
    log_.add("set_badge " + (value ? (value->count ? std::to_string(*value->count) : std::string("flag")) : "none"));
    badge = value;
    return {};
}

shell::Result<shell::Path> Backend::known_folder(shell::Folder which) {
    // Roaming reads options_.roaming and every other folder reads options_.local; an unset path is
    // an error.
    const auto& folder = which == shell::Folder::Roaming ? options_.roaming : options_.local;
    if (!folder) return shell::Error{"no such folder"};
    return shell::Path(*folder);
}

// on_ready runs first, so tasks it posts are run by drain() before run returns; the result is 0
// when quit was never called.
int Backend::run(std::function<void()> on_ready) {
    log_->add("run");
    on_ready();
    drain();
    return quit_code.value_or(0);
}

void Backend::quit(int code) {
    log_->add("quit " + std::to_string(code));
    quit_code = code;
}

void Backend::drain() {
    // The task is moved out and erased before it runs, so a task that posts more can't disturb the
    // list; the loop re-checks emptiness, so those new tasks run too.
    while (!posted.empty()) {
        auto task = std::move(posted.front());
        posted.erase(posted.begin());
        task();
    }
}

shell::Result<std::shared_ptr<shell::Window>> Backend::create_window(const shell::WindowConfig& config,
                                                                     shell::WebHost&) {
    log_->add("create_window " + config.label);
    // The hook runs after the create_window line is logged but before the window is stored, so it
    // finds the label missing from windows.
    if (options_.fail_create_window) return shell::Error{"no display"};
    if (options_.while_creating_window) options_.while_creating_window();
    // Made hidden: the Shell shows it once the services have placed it.
    auto w = std::make_shared<Window>(config.label, *log_);
    // A second window with the same label replaces the first in both maps.
    windows[config.label] = w;
    configs[config.label] = config;
    return std::shared_ptr<shell::Window>(w);
}

shell::Result<std::shared_ptr<shell::Tray>> Backend::create_tray(const shell::TrayConfig& config, shell::AppHandle) {
    // before_tray runs before the create_tray line is logged, so it sees only what came earlier.
    if (options_.before_tray) options_.before_tray();
    log_->add("create_tray " + config.id);
    if (options_.fail_create_tray) return shell::Error{"no notification area"};
    tray = std::make_shared<Tray>(config, *log_);
    return std::shared_ptr<shell::Tray>(tray);
}

// Function-local statics live for the whole test process, so values carry over from one test to
// the next unless a test resets them.
std::vector<std::string>& opened() {
    static std::vector<std::string> list;
    return list;
}

std::optional<shell::Icon>& icon() {
    static std::optional<shell::Icon> value;
    return value;
}

int& icon_reads() {
    static int count = 0;
    return count;
}

}  // namespace fake

namespace shell {

Result<std::unique_ptr<Backend>> make_backend() {
    return std::unique_ptr<Backend>(std::make_unique<fake::Backend>(fake::Options{}, std::make_shared<fake::Log>()));
}

std::optional<Icon> default_window_icon() {
    // Every read is counted, even when no icon is set.
    ++fake::icon_reads();
    return fake::icon();
}

Status system_open(const std::string& target, const std::optional<std::string>& program) {
    // Records "program target" when a program is given, otherwise the target alone.
    fake::opened().push_back(program ? *program + " " + target : target);
    return {};
}

}  // namespace shell

namespace fake {
std::string& exe_path() {
    static std::string path = "/opt/Tavolin/tavolin";
    return path;
}
}  // namespace fake

namespace shell {
Result<std::string> executable_path() { return fake::exe_path(); }
}  // namespace shell
