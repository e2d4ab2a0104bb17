/*
 * Implements the Win32 top-level window that holds one web view, together with DPI helpers that
 * look up newer user32 and shcore functions at run time and fall back when they are missing.
 * MainWindow::create registers the window class once, creates the window hidden with the object
 * pointer as its creation parameter, sizes it from logical units at the DPI of the monitor it
 * landed on, and then attaches the web view. The static procedure stores that pointer in
 * GWLP_USERDATA at WM_NCCREATE and forwards later messages to handle, which keeps the web view
 * fitted and turns messages into WindowEvents. Every command and most queries first check alive(),
 * because hwnd_ becomes null at WM_NCDESTROY. Full screen, decorations and a maximize requested
 * while hidden are kept as object state and applied when the window's frame or visibility next
 * changes.
 */
#include "shell/win32/window.h"

#include <cmath>
#include <utility>

#include "shell/utf.h"
#include "shell/webhost.h"

namespace shell::win32 {
namespace {

// Registered once per process and shared by every MainWindow.
constexpr const wchar_t* kWindowClass = L"TavolinWindow";
constexpr int kIconResource = 32512;
constexpr DWORD kDecoratedStyle = WS_OVERLAPPEDWINDOW;
// Without decorations the caption goes, but the resize frame and the system menu, minimize and
// maximize styles stay.
constexpr DWORD kUndecoratedStyle = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Style bits that describe the window's state rather than its frame.
constexpr DWORD kStateStyles = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED | WS_CLIPCHILDREN;

// Uses an already loaded library before loading one and returns null when either the library or
// the export is missing, so callers can test for it and fall back on older Windows.
template <class Proc>
Proc system_function(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) module = LoadLibraryW(library);
    if (!module) return nullptr;
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Must run straight after the failing call, before another API call overwrites the thread's last
// error; the Win32 code becomes an HRESULT, so ERROR_ACCESS_DENIED (5) becomes 0x80070005.
Error last_error(const char* what) {
    DWORD e = GetLastError();
    return Error{what, int64_t(HRESULT_FROM_WIN32(e))};
}

// 96 DPI is 100 %: 800 logical units give 1200 pixels at 144 DPI and 1000 at 120 DPI, rounded to
// the nearest pixel.
LONG scaled(double logical, UINT dpi) { return LONG(std::lround(logical * dpi / 96.0)); }

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A monitor whose information cannot be read is skipped; returning TRUE keeps the enumeration
    // going.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    using GetDpiForMonitorProc = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // Looked up once, on the first call, and reused afterwards.
    static auto dpi_for_monitor = system_function<GetDpiForMonitorProc>(L"shcore.dll", "GetDpiForMonitor");
    UINT dpi_x = 96, dpi_y = 96;
    // The scale falls back to 1.0 when shcore, the export or the call is unavailable; only the
    // horizontal DPI feeds the scale, so 144 DPI gives 1.5.
    if (!dpi_for_monitor || FAILED(dpi_for_monitor(monitor, 0 /* effective */, &dpi_x, &dpi_y))) dpi_x = 96;
    const RECT& r = info.rcMonitor;
    // list is the vector whose address monitors() passes to EnumDisplayMonitors.
    reinterpret_cast<std::vector<Monitor>*>(list)->push_back(
        Monitor{{int32_t(r.left), int32_t(r.top)}, {uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)}, dpi_x / 96.0});
    return TRUE;
}

}  // namespace

// ---- DPI ----------------------------------------------------------------------

void make_process_dpi_aware() {
    using ContextProc = BOOL(WINAPI*)(HANDLE);
    using AwarenessProc = HRESULT(WINAPI*)(int);
    using AwareProc = BOOL(WINAPI*)();
    // Per-monitor version 2 is tried first, then per-monitor awareness through shcore, then
    // system-wide awareness; each later step runs only when the earlier function is missing or
    // refuses.
    if (auto set_context = system_function<ContextProc>(L"user32.dll", "SetProcessDpiAwarenessContext"))
        if (set_context(reinterpret_cast<HANDLE>(-4) /* per monitor, version 2 */)) return;
    if (auto set_awareness = system_function<AwarenessProc>(L"shcore.dll", "SetProcessDpiAwareness"))
        if (SUCCEEDED(set_awareness(2 /* per monitor */))) return;
    if (auto set_aware = system_function<AwareProc>(L"user32.dll", "SetProcessDPIAware")) set_aware();
}

// GetDpiForWindow is used when present; a null window, a missing function or a zero answer falls
// back to the screen's horizontal DPI, and that to 96.
UINT window_dpi(HWND window) {
    using Proc = UINT(WINAPI*)(HWND);
    static auto dpi_for_window = system_function<Proc>(L"user32.dll", "GetDpiForWindow");
    if (dpi_for_window && window) {
        UINT dpi = dpi_for_window(window);
        if (dpi) return dpi;
    }
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

// Grows the client rectangle by the frame of the given styles, with no menu; the DPI-aware variant
// sizes the frame for the given DPI when present. On failure the client size comes back unchanged.
SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
    using Proc = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static auto adjust_for_dpi = system_function<Proc>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT r{0, 0, client.cx, client.cy};
    BOOL ok = adjust_for_dpi ? adjust_for_dpi(&r, style, FALSE, ex_style, dpi) : AdjustWindowRectEx(&r, style, FALSE, ex_style);
    if (!ok) return client;
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// ---- Creation -----------------------------------------------------------------

MainWindow::MainWindow(Key, const WindowConfig& config, std::function<void()> on_destroyed)
    : Window(config.label), on_destroyed_(std::move(on_destroyed)) {
    // With no minimum configured, WM_GETMINMAXINFO leaves the system's own limits.
    if (config.min_inner_size) {
        min_size_ = *config.min_inner_size;
        has_min_size_ = true;
    }
}

MainWindow::~MainWindow() {
    // Cleared first, so the WM_NCDESTROY that DestroyWindow sends finds nothing to call back.
    on_destroyed_ = nullptr;
    if (hwnd_) DestroyWindow(hwnd_);
}

Result<std::shared_ptr<MainWindow>> MainWindow::create(const WindowConfig& config, WebHost& host,
                                                       std::function<void()> on_destroyed) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The lambda runs once per process; a failed registration is remembered, so later create calls
    // fail too without trying again.
    static const ATOM registered = [instance] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        cls.style = CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = procedure;
        cls.hInstance = instance;
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // System colour brushes are given as the colour index plus one.
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        // Both icons come from the same resource at the large and small icon metrics; a missing
        // resource leaves the field null.
        cls.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        cls.lpszClassName = kWindowClass;
        return RegisterClassExW(&cls);
    }();
    if (!registered) return last_error("cannot register the window class");

    // Key is private, so only create can construct a MainWindow, even through make_shared.
    auto window = std::make_shared<MainWindow>(Key{}, config, std::move(on_destroyed));
    // window.get() is the creation parameter that WM_NCCREATE stores; style() carries no
    // WS_VISIBLE, so the window starts hidden.
    HWND hwnd = CreateWindowExW(0, kWindowClass, to_wide(config.title).c_str(), window->style(), CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, window.get());
    if (!hwnd) return last_error("cannot create the window");

    // The size is logical: it takes the scale of the monitor the window
    // landed on.
    UINT dpi = window_dpi(hwnd);
    // Sized after creation because the DPI is known only once the window is on a monitor: 800x600
    // logical at 144 DPI becomes a 1200x900 client plus the frame.
    SIZE outer = outer_size({scaled(config.inner_size.width, dpi), scaled(config.inner_size.height, dpi)},
                            window->style(), 0, dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    auto webview = create_webview(hwnd, config, host, *window);
    if (!webview) {
        // Cleared before DestroyWindow so the caller is not told about a window it never received;
        // after WM_NCDESTROY hwnd_ is null and the destructor skips DestroyWindow.
        window->on_destroyed_ = nullptr;
        DestroyWindow(hwnd);
        return webview.error();
    }
    window->webview_ = std::move(webview.value());
    // The WM_SIZE sent by SetWindowPos came before webview_ existed, so the web view is fitted
    // here to the current client area.
    window->webview_->fit();
    return window;
}

DWORD MainWindow::style() const {
    // WS_CLIPCHILDREN keeps the window's own painting out of its child windows' areas.
    return (decorated_ ? kDecoratedStyle : kUndecoratedStyle) | WS_CLIPCHILDREN;
}

Status MainWindow::alive() const {
    if (!hwnd_) return Error{"the window no longer exists"};
    return {};
}

// ---- Messages -----------------------------------------------------------------

LRESULT CALLBACK MainWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages that arrive before WM_NCCREATE, WM_GETMINMAXINFO among them, find no pointer and go
    // to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
        case WM_GETMINMAXINFO: {
            // The minimum is logical and is recomputed on each request at the current DPI and the
            // current styles, so framed, frameless and full-screen windows each get the matching
            // outer minimum.
            if (!has_min_size_) break;
            UINT dpi = window_dpi(hwnd);
            SIZE outer = outer_size({scaled(min_size_.width, dpi), scaled(min_size_.height, dpi)},
                                    DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                    DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize = POINT{outer.cx, outer.cy};
            return 0;
        }
        case WM_CLOSE: {
            // Listeners may set close_prevented; only otherwise is the window destroyed. Returning
            // 0 keeps DefWindowProcW from destroying it anyway.
            WindowEvent event(WindowEvent::Kind::CloseRequested);
            emit(event);
            if (!event.close_prevented) DestroyWindow(hwnd);
            return 0;
        }
        case WM_SHOWWINDOW:
            // The web view counts as on screen only while it is being shown and the window is not
            // minimized.
            if (webview_) webview_->on_screen(wparam != FALSE && !IsIconic(hwnd));
            break;
        case WM_MOVE: {
            if (webview_) webview_->parent_moved();
            RECT r{};
            GetWindowRect(hwnd, &r);
            WindowEvent event(WindowEvent::Kind::Moved);
            event.position = {int32_t(r.left), int32_t(r.top)};
            emit(event);
            return 0;
        }
        case WM_SIZE: {
            // Minimizing hides the web view and marks it off screen, and restoring reverses both;
            // on_screen also needs the window visible, since WM_SIZE also arrives while it is
            // hidden.
            if (webview_) {
                webview_->fit();
                webview_->set_visible(wparam != SIZE_MINIMIZED);
                webview_->on_screen(wparam != SIZE_MINIMIZED && IsWindowVisible(hwnd));
            }
            WindowEvent event(WindowEvent::Kind::Resized);
            // The new client width is in the low word of lparam and the height in the high word.
            event.size = {uint32_t(LOWORD(lparam)), uint32_t(HIWORD(lparam))};
            emit(event);
            return 0;
        }
        case WM_ACTIVATE: {
            WindowEvent event(WindowEvent::Kind::Focused);
            event.focused = LOWORD(wparam) != WA_INACTIVE;
            emit(event);
            // Falls through to DefWindowProcW, which still performs the default activation
            // handling.
            break;
        }
        case WM_SETFOCUS:
            if (webview_) webview_->focus();
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            // The rectangle suggested in lparam is applied as given; the event then carries the
            // client size that results at the new scale.
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            RECT client{};
            GetClientRect(hwnd, &client);
            WindowEvent event(WindowEvent::Kind::ScaleFactorChanged);
            event.size = {uint32_t(client.right), uint32_t(client.bottom)};
            emit(event);
            return 0;
        }
        case WM_DESTROY: {
            // The web view is released while the window handle is still valid, before listeners
            // hear Destroyed.
            webview_.reset();
            WindowEvent event(WindowEvent::Kind::Destroyed);
            emit(event);
            return 0;
        }
        case WM_NCDESTROY: {
            // After this, any late message goes to DefWindowProcW and alive() reports the window
            // gone; exchange makes on_destroyed_ run at most once.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            if (auto done = std::exchange(on_destroyed_, nullptr)) done();
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- Commands -----------------------------------------------------------------

Status MainWindow::show() {
    if (Status ok = alive(); !ok) return ok;
    // The first show is the normal one, which a launcher's start-up mode
    // (minimized, say) may replace; later ones keep the state the window had.
    int how = std::exchange(maximize_on_show_, false) ? SW_SHOWMAXIMIZED : shown_before_ ? SW_SHOW : SW_SHOWNORMAL;
    shown_before_ = true;
    ShowWindow(hwnd_, how);
    return {};
}

Status MainWindow::hide() {
    if (Status ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_HIDE);
    return {};
}

Status MainWindow::minimize() {
    if (Status ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_MINIMIZE);
    return {};
}

Status MainWindow::unminimize() {
    if (Status ok = alive(); !ok) return ok;
    // Only a minimized window is restored, so a maximized or normal one is left as it is.
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
}

Status MainWindow::set_focus() {
    if (Status ok = alive(); !ok) return ok;
    // Windows may refuse the foreground to a background process; the window
    // then flashes in the task bar instead.
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    return {};
}

Status MainWindow::maximize() {
    if (Status ok = alive(); !ok) return ok;
    // SW_MAXIMIZE would also show a hidden window.
    if (!IsWindowVisible(hwnd_)) maximize_on_show_ = !fullscreen_;
    else ShowWindow(hwnd_, SW_MAXIMIZE);
    return {};
}

Status MainWindow::set_fullscreen(bool on) {
    if (Status ok = alive(); !ok) return ok;
    if (on == fullscreen_) return {};
    // Only the state bits are kept, so the frame bits can be replaced without losing visibility or
    // minimization.
    DWORD state = DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)) & kStateStyles;
    if (on) {
        // The saved placement is what leaving full screen restores; a pending hidden maximize is
        // folded into it as a maximized placement.
        windowed_placement_ = WINDOWPLACEMENT{};
        windowed_placement_.length = sizeof(WINDOWPLACEMENT);
        if (!GetWindowPlacement(hwnd_, &windowed_placement_)) return last_error("cannot read the window's placement");
        if (std::exchange(maximize_on_show_, false)) windowed_placement_.showCmd = SW_SHOWMAXIMIZED;
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info))
            return last_error("cannot read the window's monitor");
        // Set only after both reads succeed, so a failure leaves the window and its state
        // unchanged.
        fullscreen_ = true;
        // WS_MAXIMIZE is dropped and WS_POPUP removes the frame; the rectangle is the whole
        // monitor, the task bar area included.
        SetWindowLongPtrW(hwnd_, GWL_STYLE, LONG_PTR((state & ~WS_MAXIMIZE) | WS_POPUP | WS_CLIPCHILDREN));
        const RECT& r = info.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen_ = false;
        // style() reflects any decoration change made while in full screen.
        SetWindowLongPtrW(hwnd_, GWL_STYLE, LONG_PTR((state & ~WS_MAXIMIZE) | style()));
        WINDOWPLACEMENT back = windowed_placement_;
        // A hidden window only takes its place back; it is shown later.
        if (!IsWindowVisible(hwnd_)) {
            // A saved maximized placement becomes a pending maximize, so the next show() brings
            // the window up maximized.
            maximize_on_show_ = back.showCmd == SW_SHOWMAXIMIZED;
            back.showCmd = SW_HIDE;
        }
        SetWindowPlacement(hwnd_, &back);
        // SWP_FRAMECHANGED makes Windows recalculate the frame for the new style.
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    return {};
}

Status MainWindow::set_decorations(bool on) {
    if (Status ok = alive(); !ok) return ok;
    decorated_ = on;
    if (fullscreen_) return {};  // applied when full screen ends
    DWORD state = DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)) & kStateStyles;
    // The new frame bits are applied on top of the kept state bits, and SWP_FRAMECHANGED redraws
    // the frame.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, LONG_PTR(state | style()));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return {};
}

// The position is in physical pixels and sets the outer top-left corner.
Status MainWindow::set_outer_position(PhysicalPosition position) {
    if (Status ok = alive(); !ok) return ok;
    if (!SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return last_error("cannot move the window");
    return {};
}

Status MainWindow::set_inner_size(PhysicalSize size) {
    if (Status ok = alive(); !ok) return ok;
    // The size is a physical client size; the frame for the current styles and DPI is added to it.
    SIZE outer = outer_size({LONG(size.width), LONG(size.height)}, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                            DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), window_dpi(hwnd_));
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return last_error("cannot resize the window");
    return {};
}

// ---- Queries ------------------------------------------------------------------

Result<bool> MainWindow::is_maximized() const {
    if (Status ok = alive(); !ok) return ok.error();
    // A maximize pending on a hidden window already counts as maximized.
    return maximize_on_show_ || IsZoomed(hwnd_);
}

Result<bool> MainWindow::is_minimized() const {
    if (Status ok = alive(); !ok) return ok.error();
    return bool(IsIconic(hwnd_));
}

Result<bool> MainWindow::is_visible() const {
    if (Status ok = alive(); !ok) return ok.error();
    return bool(IsWindowVisible(hwnd_));
}

Result<bool> MainWindow::is_decorated() const {
    if (Status ok = alive(); !ok) return ok.error();
    return decorated_;
}

Result<bool> MainWindow::is_fullscreen() const {
    if (Status ok = alive(); !ok) return ok.error();
    return fullscreen_;
}

Result<PhysicalSize> MainWindow::inner_size() const {
    if (Status ok = alive(); !ok) return ok.error();
    RECT r{};
    if (!GetClientRect(hwnd_, &r)) return last_error("cannot read the window's size");
    // GetClientRect's rectangle starts at 0,0, so right and bottom give the width and height.
    return PhysicalSize{uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

Result<PhysicalPosition> MainWindow::outer_position() const {
    if (Status ok = alive(); !ok) return ok.error();
    RECT r{};
    if (!GetWindowRect(hwnd_, &r)) return last_error("cannot read the window's position");
    return PhysicalPosition{int32_t(r.left), int32_t(r.top)};
}

// Needs no live window: the monitor list can still be read after the window is gone.
Result<std::vector<Monitor>> MainWindow::monitors() const {
    std::vector<Monitor> list;
    if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list)))
        return last_error("cannot list the monitors");
    return list;
}

void MainWindow::eval(const std::string& script) {
    // Scripts are dropped silently while no web view is attached: before create attaches one and
    // after WM_DESTROY.
    if (webview_) webview_->eval(script);
}

}  // namespace shell::win32
