#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app_state.h"
#include "log.h"
#include "platform.h"

namespace shell {

void fatal(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // The one thing done on the way out: the log, if it was started, gets
    // the reason (waiting a second at most).
    log(message);
    flush_log();
    std::_Exit(1);
}

// ---- Window -----------------------------------------------------------------

void Window::on_event(WindowListener listener) {
    listeners_.push_back(std::make_shared<WindowListener>(std::move(listener)));
}

WindowEvent& Window::emit(WindowEvent& event) {
    // A listener may add another listener; it hears only later events.
    auto current = listeners_;
    for (auto& l : current) (*l)(event);
    return event;
}

uint64_t Window::document() const {
    std::lock_guard<std::mutex> hold(document_lock_);
    return document_;
}

void Window::begin_document() {
    {
        std::lock_guard<std::mutex> hold(document_lock_);
        if (++document_ == 1) log("window ", label_, ": first page committed");
    }
    WindowEvent event{WindowEvent::Kind::DocumentStarted};
    emit(event);
}

// ---- Service defaults -------------------------------------------------------

Status Service::init(AppHandle&) { return {}; }
std::vector<std::string> Service::init_scripts() const { return {}; }
void Service::on_window_created(AppHandle&, Window&) {}
void Service::on_exit(AppHandle&) {}
bool Service::handle(AppHandle&, Invocation&) { return false; }

// ---- AppHandle --------------------------------------------------------------

const Context& AppHandle::context() const { return state_->context; }

const std::vector<std::optional<std::string>>& AppHandle::args() const { return state_->args; }

Backend& AppHandle::backend() const { return *state_->backend; }

Result<std::shared_ptr<Window>> AppHandle::create_window(WindowConfig config) {
    if (window(config.label)) return Error{"a window labelled \"" + config.label + "\" already exists"};
    auto created = state_->backend->create_window(config, *state_->web);
    if (!created) return created.error();
    log("window ", config.label, " made");
    std::shared_ptr<Window> w = created.value();
    {
        std::lock_guard<std::mutex> hold(state_->windows_lock);
        state_->windows.emplace(config.label, w);
    }
    // Services see the window before the creator does: the saved state is
    // applied while the window is still hidden, so it is first shown where and
    // as it belongs.
    for (auto& s : state_->services) s->on_window_created(*this, *w);
    if (config.visible && !w->is_visible().value_or(false)) {
        (void)w->show();
        (void)w->set_focus();
    }
    return w;
}

std::shared_ptr<Window> AppHandle::window(std::string_view label) const {
    std::lock_guard<std::mutex> hold(state_->windows_lock);
    auto it = state_->windows.find(label);
    return it == state_->windows.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Tray>> AppHandle::create_tray(TrayConfig config) {
    auto tray = state_->backend->create_tray(config, *this);
    if (tray) state_->trays.push_back(tray.value());
    log(tray ? "tray made" : "tray not made: " + tray.error().message);
    return tray;
}

Result<Path> AppHandle::app_folder(Folder which) const {
    auto base = state_->backend->known_folder(which);
    if (!base) return base.error();
    return base.value() / state_->context.config.identifier;
}

void AppHandle::exit(int code) { state_->backend->quit(code); }

void AppHandle::after_setup(std::function<void()> task) {
    if (state_->set_up)
        task();
    else
        state_->after_setup.push_back(std::move(task));
}

void AppHandle::spawn(std::function<void()> task) { state_->runtime.spawn(std::move(task)); }

void AppHandle::post(std::function<void()> task) { state_->backend->post(std::move(task)); }

Service* AppHandle::service(std::string_view name) const {
    for (auto& s : state_->services)
        if (s->name() == name) return s.get();
    return nullptr;
}

// ---- Builder and App --------------------------------------------------------

Builder& Builder::add_service(std::unique_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context, std::unique_ptr<Backend> backend) {
    auto state = std::make_shared<AppHandle::State>();
    state->context = std::move(context);
    state->backend = std::move(backend);
    state->args = state->backend->args();
    state->services = std::move(services_);
    state->setup = std::move(setup_);
    AppHandle handle(state);
    state->web = std::make_unique<WebHost>(handle);

    for (auto& s : state->services) {
        Status st = s->init(handle);
        if (!st) return st.error();
    }
    log("services started");

    std::vector<std::string> scripts = bridge_scripts();
    for (auto& s : state->context.global_api_scripts) scripts.push_back(s);
    for (auto& s : state->services)
        for (auto& script : s->init_scripts()) scripts.push_back(std::move(script));
    state->web->set_init_scripts(std::move(scripts));

    return std::make_unique<App>(handle);
}

void App::ready() {
    AppHandle::State& state = handle_.state();
    log("event loop running");
    if (state.setup) {
        Status st = state.setup(handle_);
        if (!st) fatal("Failed to setup app: error encountered during setup hook: " + st.error().message);
    }
    state.set_up = true;
    log("set up");
    for (auto& task : std::exchange(state.after_setup, {})) task();
}

void App::run() {
    AppHandle::State& state = handle_.state();
    // Only now is this the copy that runs (a later one ended while the
    // services started, leaving no trace): its log begins.
    if (auto folder = handle_.app_folder(Folder::State)) start_log(folder.value());
    state.backend->on_session_end([this] { finish(0); });
    int code = state.backend->run([this] { ready(); });
    finish(code);
}

void App::shut_down() {
    AppHandle::State& state = handle_.state();
    // Last registered, first ended: the single-instance lock, registered
    // first, is released only once the window state is on disk, so a copy
    // started meanwhile reads the new file.
    for (auto it = state.services.rbegin(); it != state.services.rend(); ++it) (*it)->on_exit(handle_);
    state.runtime.shutdown();
}

void App::finish(int code) {
    shut_down();
    log("exit, status ", std::to_string(code));
    flush_log();
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached work (a toast still waiting for the user) must not keep the
    // process alive or run into static destructors.
    std::_Exit(code);
}

}  // namespace shell
