// The Shell as the program sees it: builder, application handle, windows,
// tray and services. Backends supply the platform half (platform.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "badge.h"
#include "context.h"
#include "path.h"
#include "result.h"

namespace shell {

class AppHandle;
class Backend;
class Invocation;
struct Url;

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1.0;
};

// The web view's permission kinds, in the Windows web view's own order.
enum class PermissionKind {
    Unknown,
    Microphone,
    Camera,
    Geolocation,
    Notifications,
    OtherSensors,
    ClipboardRead,
    MultipleAutomaticDownloads,
    FileReadWrite,
    Autoplay,
    LocalFonts,
    MidiSystemExclusiveMessages,
    WindowManagement,
};

enum class PermissionAnswer { Allow, Deny, Default };

struct WindowEvent {
    enum class Kind {
        CloseRequested,
        Moved,
        Resized,
        Focused,
        ScaleFactorChanged,
        ThemeChanged,
        DragEnter,
        DragOver,
        DragDrop,
        DragLeave,
        Destroyed,
        // The web view committed a new top document (begin_document).
        DocumentStarted,
    };
    explicit WindowEvent(Kind k) : kind(k) {}
    Kind kind;
    PhysicalPosition position{};     // Moved, drag events
    PhysicalSize size{};             // Resized
    bool focused = false;            // Focused
    std::vector<std::string> paths;  // DragEnter, DragDrop

    // Close requested: a listener keeps the window alive by calling this.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

using WindowListener = std::function<void(WindowEvent&)>;

struct WindowConfig {
    std::string label;
    std::string url;  // remote address loaded as the window's content
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool visible = true;
    // Top-level navigations of the web view; false cancels. Unset allows all.
    std::function<bool(const Url&)> on_navigation;
    // Whether a top-level address belongs in the window, asked without side
    // effects (nothing is handed out): for the hops of a retry after the
    // service could not be reached. Unset: on_navigation is asked.
    std::function<bool(const Url&)> is_own_page;
    std::function<PermissionAnswer(PermissionKind)> on_permission;
};

// One top-level window with its one web view (the web view shares its label).
// Backends derive from it; listeners and the document counter live here once.
class Window {
public:
    virtual ~Window() = default;

    const std::string& label() const { return label_; }

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_focus() = 0;
    virtual Status maximize() = 0;
    virtual Status set_fullscreen(bool on) = 0;
    virtual Status set_decorations(bool on) = 0;
    virtual Status set_outer_position(PhysicalPosition position) = 0;
    virtual Status set_inner_size(PhysicalSize size) = 0;

    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<std::vector<Monitor>> monitors() const = 0;

    // Runs script in the web view's main frame. UI thread only.
    virtual void eval(const std::string& script) = 0;

    // Listeners run on the UI thread in the order they were added.
    void on_event(WindowListener listener);
    // Called by the backend for every window event; returns the event as the
    // listeners left it (a close request may come back prevented).
    WindowEvent& emit(WindowEvent& event);

    // Counts the documents the web view has started; a page channel belongs to
    // one document and dies with it. Read from any thread.
    uint64_t document() const;
    // UI thread: counts the new document, then tells the listeners.
    void begin_document();

protected:
    explicit Window(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
    std::vector<std::shared_ptr<WindowListener>> listeners_;
    mutable std::mutex document_lock_;
    uint64_t document_ = 0;
};

struct MenuItem {
    enum class Kind { Normal, Check, Separator };
    Kind kind = Kind::Normal;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

struct TrayConfig {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = false;
    std::function<void(AppHandle&, const std::string& item_id)> on_menu;
    std::function<void(AppHandle&, const TrayEvent&)> on_event;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual Status set_checked(std::string_view item_id, bool checked) = 0;
    virtual Status set_tooltip(const std::string& tooltip) = 0;
    // Draws the badge over the icon at each size the tray shows it;
    // nothing: the plain icon again.
    virtual Status set_badge(const std::optional<Badge>& badge) = 0;
    // Whether a tray host shows the icon now, so that the user can reach the
    // app through it. It may change at any time (a panel that restarts).
    virtual bool shown() const = 0;
};

// A service of the Shell: initialised in registration order when the app is
// built, told about windows and exit, and asked to handle its page commands.
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    virtual Status init(AppHandle& app);
    // Page scripts this service adds after the global API scripts.
    virtual std::vector<std::string> init_scripts() const;
    virtual void on_window_created(AppHandle& app, Window& window);
    virtual void on_exit(AppHandle& app);
    // Runs on a runtime thread. False: this service has no such command here.
    virtual bool handle(AppHandle& app, Invocation& call);
};

// The user's per-user folders: roaming settings, local data, and the state a
// program keeps about itself, such as its log (XDG's state folder; on Windows
// the local one).
enum class Folder { Roaming, Local, State };

// What the program and the services hold on to. Cheap to copy; every copy
// reaches the same application.
class AppHandle {
public:
    struct State;
    explicit AppHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    const Context& context() const;
    // The process's arguments, argument 0 first; nothing where an argument is
    // not valid Unicode text.
    const std::vector<std::optional<std::string>>& args() const;

    Result<std::shared_ptr<Window>> create_window(WindowConfig config);
    std::shared_ptr<Window> window(std::string_view label) const;
    Result<std::shared_ptr<Tray>> create_tray(TrayConfig config);

    // The per-user folder of this application (the identifier's folder).
    Result<Path> app_folder(Folder which) const;

    // Ends the event loop; the exit hooks run, then the process ends with code.
    void exit(int code);
    // Runs task on the UI thread once the setup hook has returned: at once
    // when it has, else right after it returns. Making a window pumps
    // messages, and what arrives meanwhile must not meet a half-made app.
    void after_setup(std::function<void()> task);
    // Runs task on the asynchronous runtime.
    void spawn(std::function<void()> task);
    // Runs task on the UI thread, from any thread.
    void post(std::function<void()> task);

    Service* service(std::string_view name) const;
    template <class S>
    S* service_as(std::string_view name) const {
        return dynamic_cast<S*>(service(name));
    }

    Backend& backend() const;
    State& state() const { return *state_; }

private:
    std::shared_ptr<State> state_;
};

using SetupHook = std::function<Status(AppHandle&)>;

class App {
public:
    explicit App(AppHandle handle) : handle_(std::move(handle)) {}
    AppHandle& handle() { return handle_; }
    // What run() does once the loop is ready: the setup hook (its failure is
    // fatal), then what waited for it.
    void ready();
    // Runs the event loop, calls the setup hook once it is ready, and ends the
    // process with the exit code once the loop ends, after the services' exit
    // hooks in reverse registration order. Never returns.
    [[noreturn]] void run();
    // After the loop: the services' exit hooks, last registered first, so
    // that a service's hook runs while every service before it still stands
    // (the single instance, first, lets a new copy in only once the window
    // state is written), then the runtime.
    void shut_down();

private:
    [[noreturn]] void finish(int code);

    AppHandle handle_;
};

class Builder {
public:
    Builder& add_service(std::unique_ptr<Service> service);
    Builder& setup(SetupHook hook);
    // Initialises the services in registration order; the first failure ends the build.
    Result<std::unique_ptr<App>> build(Context context, std::unique_ptr<Backend> backend);

private:
    std::vector<std::unique_ptr<Service>> services_;
    SetupHook setup_;
};

// Writes message to the standard error stream and ends the process at once,
// with no unwinding and no clean-up.
[[noreturn]] void fatal(const std::string& message);

}  // namespace shell
