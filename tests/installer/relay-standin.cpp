// Stands in for a running Tavolin in the installer tests: it owns the relay
// window the uninstaller looks for and answers the quit request the way the
// program does, by ending with exit status 0.
//
//   relay-standin <marker> [--ignore-quit] [--hold <file>]
//
// Writes "running" to <marker> once its window exists and "quit" when asked to
// quit. --ignore-quit leaves the request unanswered; --hold keeps <file> open
// without write sharing, as Windows does with a running program's file. Ends by
// itself when <marker>.stop appears, or after 60 s.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const wchar_t kClass[] = L"com.tavolin.desktop-sic";
const wchar_t kTitle[] = L"com.tavolin.desktop-siw";
UINT quit_message = 0;
bool ignore_quit = false;
std::wstring marker;
ULONGLONG started = 0;

void write_marker(const char* text) {
    if (FILE* f = _wfopen(marker.c_str(), L"wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

LRESULT CALLBACK relay_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == quit_message && quit_message != 0) {
        if (!ignore_quit) {
            write_marker("quit");
            PostQuitMessage(0);
        }
        return 0;
    }
    if (msg == WM_TIMER) {
        if (GetFileAttributesW((marker + L".stop").c_str()) != INVALID_FILE_ATTRIBUTES) PostQuitMessage(4);
        if (GetTickCount64() - started > 60000) PostQuitMessage(3);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    marker = argv[1];
    HANDLE held = INVALID_HANDLE_VALUE;
    for (int i = 2; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--ignore-quit") {
            ignore_quit = true;
        } else if (arg == L"--hold" && i + 1 < argc) {
            held = CreateFileW(argv[++i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE) return 2;
        } else {
            return 2;
        }
    }
    started = GetTickCount64();
    quit_message = RegisterWindowMessageW(L"com.tavolin.desktop-quit");

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = relay_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    if (!RegisterClassExW(&wc)) return 5;
    HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, kClass,
                                kTitle, 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 6;
    SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    SetTimer(hwnd, 1, 100, nullptr);
    write_marker("running");

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(hwnd);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return int(msg.wParam);
}
