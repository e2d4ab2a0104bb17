// Looks at and works the windows of a running tavolin.exe for the process
// tests, from inside the same Wine prefix. Every wait is bounded.
//   helper dialog <seconds>   wait for the "Error" dialog and print its texts
//   helper press <seconds>    wait for the "Error" dialog and press its OK button
//   helper window <seconds>   wait for the Main window and print its state
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

bool owned_by_tavolin(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    bool ours = QueryFullProcessImageNameW(process, 0, path, &size) && wcsstr(path, L"tavolin.exe");
    CloseHandle(process);
    return ours;
}

struct Search {
    const wchar_t* title;
    const wchar_t* window_class;
    HWND found;
};

BOOL CALLBACK find_top(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t text[256] = {};
    wchar_t cls[256] = {};
    GetWindowTextW(window, text, 256);
    GetClassNameW(window, cls, 256);
    if (search->title && wcscmp(text, search->title) != 0) return TRUE;
    if (search->window_class && wcscmp(cls, search->window_class) != 0) return TRUE;
    if (!IsWindowVisible(window) || !owned_by_tavolin(window)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND wait_for(const wchar_t* title, const wchar_t* window_class, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        Search search{title, window_class, nullptr};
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
    RECT client{};
    GetClientRect(found, &client);
    print(std::wstring(L"window ") + title + L" " + std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: helper dialog|press|window <seconds>\n", stderr);
        return 2;
    }
    int seconds = _wtoi(argv[2]);
    if (wcscmp(argv[1], L"dialog") == 0) return dialog(seconds, false);
    if (wcscmp(argv[1], L"press") == 0) return dialog(seconds, true);
    if (wcscmp(argv[1], L"window") == 0) return window(seconds);
    std::fputs("unknown command\n", stderr);
    return 2;
}
