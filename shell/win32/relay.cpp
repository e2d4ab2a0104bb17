// The single-instance transport on Windows: a named mutex, and an invisible
// top-level window that later copies find by name and send WM_COPYDATA to.
#include <windows.h>

#include "shell/utf.h"
#include "shell/win32/handle.h"
#include "src/services/single_instance.h"

namespace tavolin::services::relay {
namespace {

using shell::from_wide;
using shell::to_wide;

constexpr DWORD kRelayExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
static_assert(kRelayExStyle == 0x080800A0);
static_assert(sizeof(void*) != 8 || sizeof(WNDCLASSEXW) == 80);

// Owned by the relay window: adopted in WM_CREATE, freed in WM_DESTROY.
struct RelayContext {
    RelayTransport::Receiver receiver;
};

// The context handed to CreateWindowExW until WM_CREATE adopts it; still set
// afterwards means the window never took it and it is ours to free.
thread_local RelayContext* unadopted = nullptr;

// The uninstaller asks a running copy to quit with this registered message
// (the identifier + "-quit"); its name is fixed by the installer.
UINT quit_message = 0;

LRESULT CALLBACK relay_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (quit_message && message == quit_message) {
        auto* context = reinterpret_cast<RelayContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (context && context->receiver) context->receiver(kQuitRequest, {});
        return 0;
    }
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            unadopted = nullptr;
            return 0;
        }
        case WM_DESTROY: {
            std::unique_ptr<RelayContext> context(reinterpret_cast<RelayContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return 0;
        }
        case WM_COPYDATA: {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            auto* context = reinterpret_cast<RelayContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            // The sender's buffer lives only for this call; the receiver copies.
            // The quit request never travels as a payload code.
            if (data && context && context->receiver && data->dwData != kQuitRequest) {
                std::string_view bytes;
                if (data->lpData) bytes = std::string_view(static_cast<const char*>(data->lpData), data->cbData);
                context->receiver(data->dwData, bytes);
            }
            return 1;
        }
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

shell::Error last_error(const std::string& what) {
    DWORD e = GetLastError();
    return shell::Error{what, int64_t(HRESULT_FROM_WIN32(e))};
}

class Win32Relay final : public RelayTransport {
public:
    ~Win32Relay() override { release(); }

    Claim claim(const Names& names) override {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, to_wide(names.mutex).c_str());
        DWORD e = GetLastError();
        mutex_.reset(mutex);
        if (e == ERROR_ALREADY_EXISTS) return Claim::Second;
        owned_ = mutex != nullptr;
        return Claim::First;
    }

    shell::Status listen(const Names& names, Receiver receiver) override {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        std::wstring class_name = to_wide(names.window_class);
        std::wstring window_name = to_wide(names.window_name);

        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = relay_procedure;
        wc.hInstance = instance;
        wc.lpszClassName = class_name.c_str();
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return last_error("cannot register the relay window class");

        quit_message = RegisterWindowMessageW(to_wide(names.quit_message).c_str());
        auto context = std::make_unique<RelayContext>(RelayContext{std::move(receiver)});
        unadopted = context.get();
        HWND window = CreateWindowExW(kRelayExStyle, class_name.c_str(), window_name.c_str(), 0, 0, 0, 0, 0, nullptr,
                                      nullptr, instance, context.get());
        shell::Error failed = last_error("cannot create the relay window");
        if (unadopted) unadopted = nullptr;  // never adopted: freed here
        else context.release();              // the window has it, or freed it when creation failed late
        if (!window) return failed;

        // Created with style 0 so no caption or border is ever computed;
        // visible so that FindWindowW and activation treat it as a real window.
        SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR(WS_POPUP | WS_VISIBLE));
        window_ = window;
        return {};
    }

    void release() override {
        if (owned_) ReleaseMutex(mutex_.get());
        owned_ = false;
        mutex_.reset();
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

    bool find(const Names& names) override {
        peer_ = FindWindowW(to_wide(names.window_class).c_str(), to_wide(names.window_name).c_str());
        return peer_ != nullptr;
    }

    void pause(std::chrono::milliseconds time) override { Sleep(DWORD(time.count())); }

    void allow_foreground() override {
        DWORD process = 0;
        GetWindowThreadProcessId(peer_, &process);
        if (process != 0) AllowSetForegroundWindow(process);
    }

    std::string current_directory() override {
        DWORD size = GetCurrentDirectoryW(0, nullptr);
        while (size != 0) {
            std::wstring buffer(size, L'\0');
            DWORD got = GetCurrentDirectoryW(size, buffer.data());
            if (got == 0) break;
            if (got < size) return from_wide(std::wstring_view(buffer.data(), got));
            size = got;  // it changed in between; try at the new size
        }
        return {};
    }

    std::vector<std::string> arguments() override {
        const wchar_t* line = GetCommandLineW();
        std::u16string_view view(reinterpret_cast<const char16_t*>(line), line ? wcslen(line) : 0);
        std::vector<std::string> args;
        for (const auto& arg : split_command_line(view)) args.push_back(shell::utf16_to_utf8(arg));
        return args;
    }

    void send(uint64_t code, std::string_view payload) override {
        COPYDATASTRUCT data{};
        data.dwData = ULONG_PTR(code);
        data.cbData = DWORD(payload.size());
        data.lpData = const_cast<char*>(payload.data());
        SendMessageTimeoutW(peer_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                            UINT(kSendTimeout.count()), nullptr);
    }

private:
    shell::win32::Handle mutex_;
    bool owned_ = false;
    HWND window_ = nullptr;
    HWND peer_ = nullptr;
};

}  // namespace

std::unique_ptr<RelayTransport> make_relay_transport() { return std::make_unique<Win32Relay>(); }

}  // namespace tavolin::services::relay
