// The notification-area icon and its popup menu.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell::win32 {

// Class of the hidden window that receives the icon's notifications, and the
// message they arrive as (NOTIFYICON_VERSION_4: the event in LOWORD(lParam),
// the icon's uID in HIWORD(lParam)). Menu picks arrive as WM_COMMAND.
inline constexpr const wchar_t* kTrayWindowClass = L"TavolinTrayWindow";
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;

// The icon's uID within its window: stable for a given tray id.
UINT tray_icon_id(std::string_view id);

// Adds the icon to the notification area. Its handlers run on the calling
// (UI) thread and receive app. The icon leaves the notification area when
// the returned object is destroyed.
Result<std::shared_ptr<Tray>> create_tray(const TrayConfig& config, AppHandle app);

// Takes every icon still shown out of the notification area. The process
// ends without running destructors, so the event loop calls this on its way
// out; otherwise the icon lingers until the pointer passes over it.
void remove_tray_icons();

// For tests: the hidden window and the popup menu behind a tray made above.
HWND tray_window(const Tray& tray);
HMENU tray_menu(const Tray& tray);
// The icon and tooltip it gives the notification area now.
HICON tray_icon(const Tray& tray);
std::wstring tray_tooltip(const Tray& tray);

}  // namespace shell::win32
