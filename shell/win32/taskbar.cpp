/*
 * Keeps a badge as the overlay icon on chosen windows' taskbar buttons. show records each window's
 * badge and drawn icon in windows_, subclasses the window the first time it is seen, then calls
 * apply, which makes the taskbar list on first use and sets or clears the overlay. The subclass
 * puts the badge back when the shell reports a new button and forgets the window on WM_NCDESTROY.
 */
#include "taskbar.h"

#include <commctrl.h>

#include <string>

#include "icon.h"
#include "shell/utf.h"

namespace shell::win32 {

namespace {

UINT button_created_message() {
    // Registered once, on first use; the same name yields the same identifier the shell posts to
    // the window.
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

constexpr UINT_PTR kSubclassId = 0x7461626C;  // any value of our own

}  // namespace

HRESULT system_taskbar_list(Com<ITaskbarList3>& out) {
    HRESULT hr = CoCreateInstance(kClsidTaskbarList, nullptr, CLSCTX_INPROC_SERVER, ITaskbarList3::iid, out.put_void());
    if (FAILED(hr)) return hr;
    // A created list is only usable after HrInit, and its result is what the caller gets.
    return out->HrInit();
}

TaskbarOverlay::TaskbarOverlay(TaskbarFactory factory) : factory_(std::move(factory)) {}

TaskbarOverlay::~TaskbarOverlay() {
    for (auto& [window, shown] : windows_) RemoveWindowSubclass(window, subclass, kSubclassId);
}

HRESULT TaskbarOverlay::show(HWND window, const std::optional<Badge>& badge) {
    if (!IsWindow(window)) return E_HANDLE;
    auto [it, added] = windows_.try_emplace(window);
    if (added) {
        SetWindowSubclass(window, subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
        // An elevated process would otherwise not hear it.
        ChangeWindowMessageFilterEx(window, button_created_message(), MSGFLT_ALLOW, nullptr);
    }
    it->second.badge = badge;
    it->second.icon = {};
    if (badge) {
        int size = GetSystemMetrics(SM_CXSMICON);
        // A failed SM_CXSMICON query returns 0, and the badge is then drawn at 16 pixels.
        it->second.icon = icon_from_rgba(draw_badge(*badge, uint32_t(size > 0 ? size : 16)));
    }
    return apply(window);
}

HRESULT TaskbarOverlay::apply(HWND window) {
    // The list is made on the first apply and then kept; a failing factory leaves taskbar_ empty
    // so a later call tries again.
    if (!taskbar_ && factory_) {
        Com<ITaskbarList3> made;
        HRESULT hr = factory_(made);
        if (FAILED(hr)) return hr;
        taskbar_ = std::move(made);
    }
    if (!taskbar_) return E_NOINTERFACE;
    auto it = windows_.find(window);
    if (it == windows_.end()) return E_HANDLE;
    const Shown& shown = it->second;
    std::wstring description = shown.badge ? to_wide(badge_description(*shown.badge)) : std::wstring();
    // With no badge both the icon and the description are null, which clears the overlay.
    return taskbar_->SetOverlayIcon(window, shown.badge ? shown.icon.get() : nullptr,
                                    shown.badge ? description.c_str() : nullptr);
}

LRESULT CALLBACK TaskbarOverlay::subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                          DWORD_PTR self) {
    if (message == button_created_message()) {
        auto* overlay = reinterpret_cast<TaskbarOverlay*>(self);
        auto it = overlay->windows_.find(window);
        // Only a window that still has a badge is applied again, so a new button on an unbadged
        // window makes no taskbar call.
        if (it != overlay->windows_.end() && it->second.badge) overlay->apply(window);
    } else if (message == WM_NCDESTROY) {
        auto* overlay = reinterpret_cast<TaskbarOverlay*>(self);
        // Removing the subclass and the entry here keeps windows_ from holding a handle that no
        // longer names this window.
        RemoveWindowSubclass(window, subclass, kSubclassId);
        overlay->windows_.erase(window);
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace shell::win32
