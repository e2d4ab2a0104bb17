// The taskbar button's overlay icon, through ITaskbarList3 (declared here by
// hand from Microsoft's documentation: every slot, in slot order).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <map>
#include <optional>

#include "shell/badge.h"
#include "shell/win32/handle.h"

namespace shell::win32 {

inline constexpr CLSID kClsidTaskbarList = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};

struct ITaskbarList : IUnknown {
    static constexpr IID iid = {0x56FDF342, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
    virtual HRESULT STDMETHODCALLTYPE HrInit() = 0;                 // 3
    virtual HRESULT STDMETHODCALLTYPE AddTab(HWND) = 0;             // 4
    virtual HRESULT STDMETHODCALLTYPE DeleteTab(HWND) = 0;          // 5
    virtual HRESULT STDMETHODCALLTYPE ActivateTab(HWND) = 0;        // 6
    virtual HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) = 0;       // 7
};

struct ITaskbarList2 : ITaskbarList {
    static constexpr IID iid = {0x602D4995, 0xB13A, 0x429B, {0xA6, 0x6E, 0x19, 0x35, 0xE4, 0x4F, 0x43, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) = 0;  // 8
};

// TBPFLAG, THUMBBUTTON and HIMAGELIST stand as what they are passed as: a
// 32-bit enumeration and two pointers.
struct ITaskbarList3 : ITaskbarList2 {
    static constexpr IID iid = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};
    virtual HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE SetProgressState(HWND, int flags) = 0;                             // 10
    virtual HRESULT STDMETHODCALLTYPE RegisterTab(HWND tab, HWND mdi) = 0;                               // 11
    virtual HRESULT STDMETHODCALLTYPE UnregisterTab(HWND tab) = 0;                                       // 12
    virtual HRESULT STDMETHODCALLTYPE SetTabOrder(HWND tab, HWND insert_before) = 0;                     // 13
    virtual HRESULT STDMETHODCALLTYPE SetTabActive(HWND tab, HWND mdi, DWORD reserved) = 0;              // 14
    virtual HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT count, void* buttons) = 0;           // 15
    virtual HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT count, void* buttons) = 0;        // 16
    virtual HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, void* image_list) = 0;                  // 17
    virtual HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON icon, LPCWSTR description) = 0;         // 18
    virtual HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR tip) = 0;                        // 19
    virtual HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT* clip) = 0;                            // 20
};

// Makes the taskbar list, initialised (HrInit): the system's, or a test's.
using TaskbarFactory = std::function<HRESULT(Com<ITaskbarList3>& out)>;
HRESULT system_taskbar_list(Com<ITaskbarList3>& out);

// The badge as the overlay icon of windows' taskbar buttons, on the UI
// thread. A button made anew (the window shown again after it was hidden, a
// restarted Explorer) gets the badge again: the window's
// "TaskbarButtonCreated" message is watched through a subclass.
class TaskbarOverlay {
public:
    explicit TaskbarOverlay(TaskbarFactory factory = system_taskbar_list);
    ~TaskbarOverlay();
    TaskbarOverlay(const TaskbarOverlay&) = delete;
    TaskbarOverlay& operator=(const TaskbarOverlay&) = delete;

    // Sets (or with nothing, clears) window's overlay; what the taskbar said.
    HRESULT show(HWND window, const std::optional<Badge>& badge);

private:
    static LRESULT CALLBACK subclass(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    HRESULT apply(HWND window);

    struct Shown {
        std::optional<Badge> badge;
        IconHandle icon;  // kept while the taskbar may still draw it
    };
    TaskbarFactory factory_;
    Com<ITaskbarList3> taskbar_;
    std::map<HWND, Shown> windows_;
};

}  // namespace shell::win32
