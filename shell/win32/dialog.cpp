// The dialog shown when no WebView2 runtime is installed for this user.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "shell/win32/webview.h"

namespace shell::win32 {
namespace {

static_assert(sizeof(TASKDIALOGCONFIG) == 160, "TASKDIALOGCONFIG must have the system's 64-bit layout");

constexpr const wchar_t* kContent =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from "
    L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.";

// The same words where the task dialog is missing (comctl32 before version 6).
constexpr const wchar_t* kPlainContent =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from "
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\n\n"
    L"You may have it installed on another user account, but it is not available for this one.";

HRESULT CALLBACK on_notification(HWND, UINT code, WPARAM, LPARAM lparam, LONG_PTR) {
    if (code == TDN_HYPERLINK_CLICKED && lparam)
        ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
    return S_OK;
}

using TaskDialogIndirectProc = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

}  // namespace

void show_missing_runtime_dialog() {
    // Version 6 of the common controls (the manifest asks for it) has the
    // task dialog; looked up at run time so an older one cannot stop the
    // program from loading.
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    auto task_dialog = controls ? reinterpret_cast<TaskDialogIndirectProc>(
                                      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                                : nullptr;
    if (!task_dialog) {
        MessageBoxW(nullptr, kPlainContent, L"Error", MB_OK | MB_ICONERROR);
        return;
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    static_assert((TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION) == 9);
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = kContent;
    config.pfCallback = on_notification;
    int button = 0;
    if (FAILED(task_dialog(&config, &button, nullptr, nullptr)))
        MessageBoxW(nullptr, kPlainContent, L"Error", MB_OK | MB_ICONERROR);
}

}  // namespace shell::win32
