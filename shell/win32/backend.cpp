// The Windows backend: the UI thread's apartment and message loop, tasks
// posted from other threads, known folders, arguments and windows.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <deque>
#include <mutex>
#include <optional>

#include "shell/platform.h"
#include "shell/utf.h"
#include "shell/webhost.h"
#include "shell/win32/backend.h"
#include "shell/win32/folders.h"
#include "shell/win32/identity.h"
#include "shell/win32/tray.h"
#include "shell/win32/window.h"

namespace shell {
namespace win32 {
namespace {

constexpr const wchar_t* kMessageClass = L"TavolinMessageWindow";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

class Win32Backend final : public Backend {
public:
    static Result<std::unique_ptr<Backend>> create() {
        // Before any window, the single-instance service's relay window
        // included.
        make_process_dpi_aware();
        return std::unique_ptr<Backend>(std::make_unique<Win32Backend>());
    }

    std::vector<std::optional<std::string>> args() override { return command_line_arguments(GetCommandLineW()); }

    Result<Path> known_folder(Folder which) override {
        return known_folder_path(which == Folder::Roaming ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData);
    }

    int run(std::function<void()> on_ready) override {
        if (Status ready = prepare_ui_thread(); !ready) fatal("Tavolin failed to start: " + ready.error().message);
        post(std::move(on_ready));
        MSG msg;
        for (;;) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0 || got == -1) {
                // The process ends without destructors; the icon would
                // otherwise linger until the pointer passes over it.
                remove_tray_icons();
                return got == 0 ? int(msg.wParam) : 1;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    void quit(int code) override {
        // PostQuitMessage only reaches the calling thread's queue; going
        // through the message window makes quit work from any thread.
        std::lock_guard<std::mutex> hold(lock_);
        if (target_) PostMessageW(target_, kQuit, WPARAM(code), 0);
        else if (!early_quit_) early_quit_ = code;
    }

    void on_session_end(std::function<void()> end_now) override { end_now_ = std::move(end_now); }

    void post(std::function<void()> task) override {
        HWND target;
        {
            std::lock_guard<std::mutex> hold(lock_);
            tasks_.push_back(std::move(task));
            target = target_;
        }
        if (target) PostMessageW(target, kRunTasks, 0, 0);
    }

    Result<std::shared_ptr<Window>> create_window(const WindowConfig& config, WebHost& host) override {
        if (Status ready = prepare_ui_thread(); !ready) return ready.error();
        // Before the first window with a taskbar button, so that the button and
        // the toasts file under the identity the Start-menu shortcut carries.
        if (windows_ == 0) (void)set_app_user_model_id(host.app().context().config.identifier);
        auto window = MainWindow::create(config, host, [this] { window_destroyed(); });
        if (!window) return window.error();
        ++windows_;
        return std::shared_ptr<Window>(window.value());
    }

    Result<std::shared_ptr<Tray>> create_tray(const TrayConfig& config, AppHandle app) override {
        return win32::create_tray(config, std::move(app));
    }

private:
    static LRESULT CALLBACK message_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == kRunTasks) {
            self->run_tasks();
            return 0;
        }
        if (message == kQuit) {
            PostQuitMessage(int(wparam));
            return 0;
        }
        // Logoff, shutdown, or an installer's restart manager. Windows may end
        // the process as soon as WM_ENDSESSION is answered, so the orderly
        // exit (the window state written, then the instance lock let go)
        // happens before the answer, and the process ends inside it.
        if (message == WM_QUERYENDSESSION) return TRUE;
        if (self && message == WM_ENDSESSION && wparam && self->end_now_) {
            remove_tray_icons();
            self->end_now_();
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // What only a running copy needs, made on the UI thread when its loop
    // starts (or with its first window, for whoever makes one without the
    // loop): a later copy ends while the services start, before this. The
    // thread is a single-threaded apartment (the web view needs one), with
    // OLE on top for drag and drop; the message window runs posted tasks.
    // Under Wine the message window, the first of the thread, costs most
    // (the display driver's connection), then OLE.
    Status prepare_ui_thread() {
        if (messages_) return {};
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        OleInitialize(nullptr);
        if (Status made = create_message_window(); !made) return made;
        std::lock_guard<std::mutex> hold(lock_);
        target_ = messages_.get();
        if (!tasks_.empty()) PostMessageW(target_, kRunTasks, 0, 0);
        if (early_quit_) PostMessageW(target_, kQuit, WPARAM(*early_quit_), 0);
        return {};
    }

    Status create_message_window() {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = message_procedure;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = kMessageClass;
        RegisterClassExW(&cls);
        // Top-level, never shown: a message-only window is not told that
        // the session ends.
        messages_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, kMessageClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
        if (!messages_)
            return Error{"cannot create the event loop's message window", int64_t(HRESULT_FROM_WIN32(GetLastError()))};
        SetWindowLongPtrW(messages_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return {};
    }

    void run_tasks() {
        // Tasks run one at a time, outside the lock: a task may post more.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            if (task) task();
        }
    }

    // The event loop ends with the last window, as the user closed it for good.
    void window_destroyed() {
        if (windows_ > 0 && --windows_ == 0) quit(0);
    }

    WindowHandle messages_;
    std::function<void()> end_now_;
    std::mutex lock_;
    // Guarded by lock_: where tasks and quit go once the message window
    // exists, and what waits for it.
    HWND target_ = nullptr;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> early_quit_;
    int windows_ = 0;
};

}  // namespace

std::vector<std::optional<std::string>> command_line_arguments(const wchar_t* command_line) {
    std::vector<std::optional<std::string>> list;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(command_line, &count);
    if (!argv) return list;
    for (int i = 0; i < count; ++i) {
        std::wstring_view arg(argv[i]);
        std::u16string_view text(reinterpret_cast<const char16_t*>(arg.data()), arg.size());
        if (is_valid_utf16(text))
            list.emplace_back(utf16_to_utf8(text));
        else
            list.emplace_back(std::nullopt);
    }
    LocalFree(argv);
    return list;
}

}  // namespace win32

Result<std::unique_ptr<Backend>> make_backend() { return win32::Win32Backend::create(); }

}  // namespace shell
