// Looks at and works the windows of a running tavolin.exe for the process
// tests, from inside the same Wine prefix. Every wait is bounded.
//   helper dialog <seconds>   wait for the "Error" dialog and print its texts
//   helper press <seconds>    wait for the "Error" dialog and press its OK button
//   helper window <seconds>   wait for the Main window and print its state
//   helper maximize <seconds> wait for the Main window and maximize it as its
//                             title bar's button does
//   helper tray <seconds>     wait for the tray's window and print what the
//                             shell knows of its icon (registered, tooltips)
//   helper click              a left click on the tray icon, as the shell sends it
//   helper menu <seconds>     a right click; print the menu that opens, then close it
//   helper pick <command>     pick a tray menu item by its command number
//   helper place <x> <y> <width> <height>
//                             move and size the Main window (outer rectangle)
//   helper endsession         end the session as Windows does: WM_QUERYENDSESSION
//                             to each of the program's top-level windows, then
//                             (all answering yes) WM_ENDSESSION to each
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "shell/win32/handle.h"
#include "shell/win32/icon.h"
#include "shell/win32/tray.h"

namespace {

using shell::win32::kTrayCallbackMessage;
using shell::win32::kTrayWindowClass;
UINT tray_icon_id() { return shell::win32::tray_icon_id("tray"); }

bool owned_by(HWND window, const wchar_t* program) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    bool ours = false;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        const wchar_t* name = wcsrchr(path, L'\\');
        ours = _wcsicmp(name ? name + 1 : path, program) == 0;
    }
    CloseHandle(process);
    return ours;
}
bool owned_by_tavolin(HWND window) { return owned_by(window, L"tavolin.exe"); }

struct Search {
    const wchar_t* title;
    const wchar_t* window_class;
    HWND found;
    bool hidden_too = false;
};

BOOL CALLBACK find_top(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t text[256] = {};
    wchar_t cls[256] = {};
    GetWindowTextW(window, text, 256);
    GetClassNameW(window, cls, 256);
    if (search->title && wcscmp(text, search->title) != 0) return TRUE;
    if (search->window_class && wcscmp(cls, search->window_class) != 0) return TRUE;
    if ((!search->hidden_too && !IsWindowVisible(window)) || !owned_by_tavolin(window)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND wait_for(const wchar_t* title, const wchar_t* window_class, int seconds, bool hidden_too = false) {
    for (int i = 0; i < seconds * 10; ++i) {
        Search search{title, window_class, nullptr, hidden_too};
        EnumWindows(find_top, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(100);
    }
    return nullptr;
}

void print(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

BOOL CALLBACK print_child(HWND child, LPARAM) {
    wchar_t cls[256] = {};
    GetClassNameW(child, cls, 256);
    int length = GetWindowTextLengthW(child);
    std::wstring text(length + 1, L'\0');
    GetWindowTextW(child, text.data(), length + 1);
    text.resize(length);
    if (!text.empty()) print(std::wstring(L"text ") + cls + L": " + text);
    return TRUE;
}

int dialog(int seconds, bool press) {
    HWND found = wait_for(L"Error", nullptr, seconds);
    if (!found) {
        print(L"no dialog");
        return 1;
    }
    wchar_t cls[256] = {};
    GetClassNameW(found, cls, 256);
    if (press) {
        PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 0;
    }
    print(std::wstring(L"dialog ") + cls);
    EnumChildWindows(found, print_child, 0);
    return 0;
}

int window(int seconds) {
    HWND found = wait_for(nullptr, L"TavolinWindow", seconds);
    if (!found) {
        print(L"no window");
        return 1;
    }
    wchar_t title[256] = {};
    GetWindowTextW(found, title, 256);
    RECT client{}, outer{};
    GetClientRect(found, &client);
    GetWindowRect(found, &outer);
    print(std::wstring(L"window ") + title + L" " + std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom) +
          L" at " + std::to_wstring(outer.left) + L"," + std::to_wstring(outer.top));
    return 0;
}

int maximize(int seconds) {
    HWND found = wait_for(nullptr, L"TavolinWindow", seconds);
    if (!found) {
        print(L"no window");
        return 1;
    }
    SendMessageW(found, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    return IsZoomed(found) ? 0 : 1;
}

HWND tray_window(int seconds) { return wait_for(nullptr, kTrayWindowClass, seconds, true); }

void notify(HWND tray, UINT event) {
    // Version 4's layout: the anchor in wParam, the event and the icon in lParam.
    SendMessageW(tray, kTrayCallbackMessage, MAKEWPARAM(100, 100), MAKELPARAM(event, tray_icon_id()));
}

// Text of every tool of the shell's tooltip windows. The tool records live in
// the shell's process, so they are read through its memory.
BOOL CALLBACK print_shell_tips(HWND window, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (wcscmp(cls, TOOLTIPS_CLASSW) != 0 || !owned_by(window, L"explorer.exe")) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return TRUE;
    constexpr size_t kText = 256;
    auto* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, sizeof(TTTOOLINFOW) + kText * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    if (remote) {
        auto count = int(SendMessageW(window, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TTTOOLINFOW info{};
            info.cbSize = sizeof info;
            info.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof info);
            wchar_t text[kText] = {};
            if (!WriteProcessMemory(process, remote, &info, sizeof info, nullptr) ||
                !WriteProcessMemory(process, remote + sizeof info, text, sizeof text, nullptr))
                break;
            if (!SendMessageW(window, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(remote))) continue;
            if (!ReadProcessMemory(process, remote + sizeof info, text, sizeof text - sizeof(wchar_t), nullptr)) continue;
            print(std::wstring(L"tip ") + text);
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return TRUE;
}

int tray(int seconds) {
    HWND found = tray_window(seconds);
    if (!found) {
        print(L"no tray window");
        return 1;
    }
    // Asking the shell to change nothing answers whether it knows the icon.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = found;
    data.uID = tray_icon_id();
    bool registered = Shell_NotifyIconW(NIM_MODIFY, &data);
    print(std::wstring(L"tray visible=") + (IsWindowVisible(found) ? L"1" : L"0") +
          L" top=" + (GetAncestor(found, GA_PARENT) == GetDesktopWindow() ? L"1" : L"0") +
          L" registered=" + (registered ? L"1" : L"0"));
    EnumWindows(print_shell_tips, 0);
    return 0;
}

int click() {
    HWND found = tray_window(5);
    if (!found) return 1;
    notify(found, WM_LBUTTONDOWN);
    notify(found, WM_LBUTTONUP);
    return 0;
}

BOOL CALLBACK find_popup(HWND window, LPARAM param) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (wcscmp(cls, L"#32768") != 0 || !IsWindowVisible(window) || !owned_by_tavolin(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

int menu(int seconds) {
    HWND found = tray_window(5);
    if (!found) return 1;
    // The menu's modal loop runs inside the handler: post, do not send.
    PostMessageW(found, kTrayCallbackMessage, MAKEWPARAM(100, 100), MAKELPARAM(WM_CONTEXTMENU, tray_icon_id()));
    HWND popup = nullptr;
    for (int i = 0; i < seconds * 10 && !popup; ++i) {
        EnumWindows(find_popup, reinterpret_cast<LPARAM>(&popup));
        if (!popup) Sleep(100);
    }
    if (!popup) {
        print(L"no menu");
        return 1;
    }
    // The menu belongs to the program's process, where its items cannot be read
    // from here; its pixels can. Only the check mark is drawn in text colour
    // inside the check column (the separator is grey), so dark pixels there
    // are the check mark. Until the menu has painted itself, its rectangle
    // shows whatever lay beneath (the bare X root is a dark stipple), so a
    // reading counts only once the menu's own face fills most of it and two
    // snapshots in a row agree.
    RECT box{};
    GetWindowRect(popup, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    const int column = GetSystemMetrics(SM_CXMENUCHECK);
    const COLORREF face = GetSysColor(COLOR_MENU);
    struct Reading {
        int text = 0, mark = 0, face = 0, total = 0;
        bool operator==(const Reading&) const = default;
    };
    HDC screen = GetDC(nullptr);
    shell::win32::Dc memory(CreateCompatibleDC(screen));
    BITMAPINFO format = shell::win32::bgra_format(width, height);
    void* bits = nullptr;
    shell::win32::Bitmap snapshot(CreateDIBSection(memory.get(), &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    HGDIOBJ previous = snapshot ? SelectObject(memory.get(), snapshot.get()) : nullptr;
    auto read = [&] {
        Reading r;
        if (!bits || !BitBlt(memory.get(), 0, 0, width, height, screen, box.left, box.top, SRCCOPY)) return r;
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        for (int y = 2; y < height - 2; ++y) {
            for (int x = 2; x < width - 2; ++x) {
                DWORD p = pixels[y * width + x];  // 0x00RRGGBB
                int red = (p >> 16) & 0xff, green = (p >> 8) & 0xff, blue = p & 0xff;
                ++r.total;
                if (RGB(red, green, blue) == face) ++r.face;
                if (red >= 80 || green >= 80 || blue >= 80) continue;
                if (x < 2 + column) ++r.mark;
                else ++r.text;
            }
        }
        return r;
    };
    Reading last, now;
    bool painted = false;
    for (int i = 0; i < seconds * 10 && !painted; ++i) {
        Sleep(100);
        now = read();
        painted = now.text > 0 && now.face * 2 > now.total && now == last;
        last = now;
    }
    if (previous) SelectObject(memory.get(), previous);  // the bitmap goes before the DC
    ReleaseDC(nullptr, screen);
    print(L"menu " + std::to_wstring(width) + L"x" + std::to_wstring(height) + L" painted=" +
          (painted ? L"1" : L"0") + L" text=" + std::to_wstring(now.text) + L" checked=" +
          (now.mark > 0 ? L"1" : L"0"));
    // Escape closes it, as a user would.
    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(popup, WM_KEYUP, VK_ESCAPE, 0);
    for (int i = 0; i < 50 && IsWindowVisible(popup); ++i) Sleep(100);
    return IsWindowVisible(popup) ? 1 : 0;
}

int pick(int command) {
    HWND found = tray_window(5);
    if (!found) return 1;
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return 0;
}

int place(int x, int y, int width, int height) {
    HWND found = wait_for(nullptr, L"TavolinWindow", 10);
    if (!found) return 1;
    // As a user's drag would end: one move, one size.
    return SetWindowPos(found, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
}

BOOL CALLBACK collect_program_windows(HWND window, LPARAM list) {
    if (owned_by_tavolin(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

int end_session() {
    std::vector<HWND> windows;
    EnumWindows(collect_program_windows, reinterpret_cast<LPARAM>(&windows));
    if (windows.empty()) {
        print(L"no windows");
        return 1;
    }
    // Windows allows a program five seconds per message before it counts as hung.
    for (HWND w : windows) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer)) {
            print(L"query unanswered");
            return 1;
        }
        if (!answer) {
            print(L"query refused");
            return 1;
        }
    }
    print(L"query answered yes by " + std::to_wstring(windows.size()) + L" windows");
    // The program may end while it handles one of these; the rest then find
    // no window.
    for (HWND w : windows) SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, nullptr);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && wcscmp(argv[1], L"click") == 0) return click();
    if (argc == 2 && wcscmp(argv[1], L"endsession") == 0) return end_session();
    if (argc == 6 && wcscmp(argv[1], L"place") == 0)
        return place(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
    if (argc < 3) {
        std::fputs("usage: helper dialog|press|window|maximize|tray|menu <seconds> | click | pick <command>"
                   " | place <x> <y> <w> <h> | endsession\n",
                   stderr);
        return 2;
    }
    int seconds = _wtoi(argv[2]);
    if (wcscmp(argv[1], L"tray") == 0) return tray(seconds);
    if (wcscmp(argv[1], L"menu") == 0) return menu(seconds);
    if (wcscmp(argv[1], L"pick") == 0) return pick(seconds);
    if (wcscmp(argv[1], L"dialog") == 0) return dialog(seconds, false);
    if (wcscmp(argv[1], L"press") == 0) return dialog(seconds, true);
    if (wcscmp(argv[1], L"window") == 0) return window(seconds);
    if (wcscmp(argv[1], L"maximize") == 0) return maximize(seconds);
    std::fputs("unknown command\n", stderr);
    return 2;
}
