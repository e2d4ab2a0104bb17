/*
 * Puts an icon with an optional popup menu into the Windows notification area and reports clicks,
 * hovers and menu picks to the app's callbacks. NotifyTray::create makes the icon image and the
 * menu first, then a hidden popup window that receives the shell's callback messages, and adds the
 * icon last. The window procedure finds the tray through the window's user data and passes each
 * message to handle, which routes it to mouse notifications, menu picks, the hover-leave poll or
 * re-adding after a taskbar restart. The added_ flag records whether the shell holds the icon, so
 * tooltip and badge changes made while it does not are kept and sent with the next add. live_trays
 * lists every fully created tray so remove_tray_icons can take all icons down at exit.
 */
#include "tray.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handle.h"
#include "hresult.h"
#include "icon.h"
#include "shell/icon_scale.h"
#include "shell/utf.h"

namespace shell::win32 {
namespace {

// MenuHandle calls DestroyMenu on the popup menu when its owner releases it, including on a failed
// build_menu.
void destroy_menu(HMENU menu) { DestroyMenu(menu); }
using MenuHandle = Owned<HMENU, destroy_menu>;

// Timer id on the hidden window, and how often the pointer's position is checked while it hovers.
constexpr UINT_PTR kLeaveTimer = 1;
constexpr UINT kLeavePollMs = 100;
// Item i of the menu gets command kFirstCommand + i: with the value 1, the third non-separator
// item sends command 3.
constexpr UINT kFirstCommand = 1;

// Explorer broadcasts this when it (re)creates the taskbar; every icon must
// then be added again.
UINT taskbar_created_message() {
    // Registered on the first call only; the function-local static returns the same id for the
    // rest of the process.
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// Menu texts are shown as they are: an ampersand is not a mnemonic marker.
std::wstring menu_text(std::string_view label) {
    std::wstring text;
    for (wchar_t c : to_wide(label)) {
        // Doubling keeps the ampersand literal: "R&D" becomes "R&&D", which the menu shows as
        // "R&D".
        if (c == L'&') text += L'&';
        text += c;
    }
    return text;
}

// The icon at the small-icon size, with the badge drawn at that size.
IconHandle make_icon(const Icon& source, const std::optional<Badge>& badge) {
    int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
    // A zero or negative metric falls back to 16 by 16 pixels.
    if (width <= 0 || height <= 0) width = height = 16;
    Icon icon = scale_icon(source, uint32_t(width), uint32_t(height));
    // Empty pixel data means scaling failed; callers test the null handle returned here.
    if (icon.rgba.empty()) return {};
    return icon_from_rgba(badge ? add_badge(icon, *badge) : icon);
}

// What the tooltip can hold of text.
std::wstring tip_text(std::string_view text) {
    std::wstring tip = to_wide(text);
    // One character less than szTip holds, leaving room for the terminating null.
    size_t room = std::size(NOTIFYICONDATAW{}.szTip) - 1;
    if (tip.size() > room) {
        tip.resize(room);
        // A cut between the halves of a surrogate pair would leave a lone high surrogate, so it
        // goes too.
        if (IS_HIGH_SURROGATE(tip.back())) tip.pop_back();
    }
    return tip;
}

class NotifyTray;
// Trays alive on the UI thread, for remove_tray_icons.
std::vector<NotifyTray*> live_trays;

class NotifyTray final : public Tray, public std::enable_shared_from_this<NotifyTray> {
    // Only members can name Key, so make_shared can call the public constructor but other code
    // cannot.
    struct Key {};

public:
    NotifyTray(Key, const TrayConfig& config, AppHandle app)
        : app_(std::move(app)),
          on_menu_(config.on_menu),
          on_event_(config.on_event),
          menu_on_left_click_(config.menu_on_left_click),
          image_(config.icon),
          uid_(tray_icon_id(config.id)),
          tip_(tip_text(config.tooltip)) {}

    static Result<std::shared_ptr<Tray>> create(const TrayConfig& config, AppHandle app) {
        // The registration's outcome is computed once and kept for the process.
        if (!register_class()) return Error{"the tray window class could not be registered", int64_t(E_FAIL)};
        auto tray = std::make_shared<NotifyTray>(Key{}, config, std::move(app));

        // The first image has no badge; set_badge and readd_icon redraw it later with one.
        tray->icon_ = make_icon(tray->image_, std::nullopt);
        if (!tray->icon_) return Error{"the tray icon image could not be made", int64_t(E_FAIL)};
        if (Status built = tray->build_menu(config.menu); !built) return built.error();

        // tray.get() travels as lpCreateParams and procedure stores it in the window's user data
        // on WM_NCCREATE.
        HWND window = CreateWindowExW(0, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), tray.get());
        if (!window) return last_error();
        // From here a failed step returns early, the shared_ptr drops the tray, and the window is
        // destroyed with it.
        tray->window_.reset(window);
        // An elevated process would otherwise not hear a restarted Explorer.
        ChangeWindowMessageFilterEx(window, taskbar_created_message(), MSGFLT_ALLOW, nullptr);

        if (!tray->add_icon()) return Error{"the notification area refused the tray icon", int64_t(E_FAIL)};
        // Listed only once the icon is really added, so remove_tray_icons never sees a half-made
        // tray.
        live_trays.push_back(tray.get());
        return std::shared_ptr<Tray>(tray);
    }

    // Unlisted first, then the icon removed while the window still exists; clearing the user data
    // sends any later message straight to DefWindowProcW.
    ~NotifyTray() override {
        std::erase(live_trays, this);
        remove_icon();
        if (window_) {
            SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
            KillTimer(window_.get(), kLeaveTimer);
        }
    }

    Status set_checked(std::string_view item_id, bool checked) override {
        auto it = std::find(command_ids_.begin(), command_ids_.end(), item_id);
        if (it == command_ids_.end() || !menu_)
            return Error{"the tray menu has no item \"" + std::string(item_id) + "\"", int64_t(E_INVALIDARG)};
        // The position in command_ids_ gives the command; with duplicate ids, the first item
        // carrying the id is the one changed.
        UINT command = kFirstCommand + UINT(it - command_ids_.begin());
        // CheckMenuItem answers -1 when the menu has no such command.
        if (CheckMenuItem(menu_.get(), command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) == DWORD(-1))
            return Error{"the tray menu has no item \"" + std::string(item_id) + "\"", int64_t(E_INVALIDARG)};
        return {};
    }

    Status set_tooltip(const std::string& tooltip) override {
        // Kept even when the icon is not added, so the next add_icon shows this text.
        tip_ = tip_text(tooltip);
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_TIP | NIF_SHOWTIP;
        // tip_text already limits the length and data is zero-filled, so szTip stays
        // null-terminated.
        std::copy(tip_.begin(), tip_.end(), data.szTip);
        return modify(data);
    }

    Status set_badge(const std::optional<Badge>& badge) override {
        // The badge and icon are replaced only after the new image is made; on failure both keep
        // their old values.
        IconHandle icon = make_icon(image_, badge);
        if (!icon) return Error{"the tray icon image could not be made", int64_t(E_FAIL)};
        badge_ = badge;
        icon_ = std::move(icon);
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_ICON;
        data.hIcon = icon_.get();
        return modify(data);
    }

    // Off only between a restarted taskbar and our icon's return to it.
    bool shown() const override { return added_; }

    HWND window() const { return window_.get(); }
    HMENU menu() const { return menu_.get(); }
    HICON icon() const { return icon_.get(); }
    const std::wstring& tip() const { return tip_; }

    // Does nothing when the icon is not added, so the destructor and remove_tray_icons may both
    // call it.
    void remove_icon() {
        if (!added_) return;
        NOTIFYICONDATAW data = base_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
        added_ = false;
    }

private:
    static bool register_class() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = kTrayWindowClass;
            // A class already registered counts as success.
            return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        }();
        return registered;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* tray = reinterpret_cast<NotifyTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // A handler may drop the last reference to the tray; keep it alive
        // until the message is done.
        std::shared_ptr<NotifyTray> self = tray ? tray->weak_from_this().lock() : nullptr;
        if (self) {
            if (auto handled = self->handle(message, wparam, lparam)) return *handled;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // nullopt leaves the message to DefWindowProcW; the taskbar message is a runtime value, so it
    // is checked before the switch.
    std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kTrayCallbackMessage) {
            notification(LOWORD(lparam), wparam);
            return 0;
        }
        if (message == taskbar_created_message()) {
            readd_icon();
            return 0;
        }
        switch (message) {
            case WM_COMMAND:
                // Menu picks only: no control sends these to a window with none.
                if (HIWORD(wparam) == 0 && lparam == 0) picked(LOWORD(wparam));
                return 0;
            case WM_TIMER:
                if (wparam == kLeaveTimer) {
                    check_leave();
                    return 0;
                }
                break;
        }
        return std::nullopt;
    }

    // event is the mouse or notify code from LOWORD(lParam); anchor is the wParam that carries the
    // point under version 4.
    void notification(UINT event, WPARAM anchor) {
        using K = TrayEvent::Kind;
        using B = TrayEvent::Button;
        using S = TrayEvent::State;
        switch (event) {
            case WM_LBUTTONDOWN: return emit(K::Click, B::Left, S::Down);
            case WM_LBUTTONUP:
                emit(K::Click, B::Left, S::Up);
                if (menu_on_left_click_) show_menu(anchor);
                return;
            case WM_LBUTTONDBLCLK: return emit(K::DoubleClick, B::Left, S::Up);
            case WM_RBUTTONDOWN: return emit(K::Click, B::Right, S::Down);
            case WM_RBUTTONUP:
                emit(K::Click, B::Right, S::Up);
                // Without version 4 no WM_CONTEXTMENU follows.
                if (!version4_) show_menu(anchor);
                return;
            case WM_RBUTTONDBLCLK: return emit(K::DoubleClick, B::Right, S::Up);
            case WM_MBUTTONDOWN: return emit(K::Click, B::Middle, S::Down);
            case WM_MBUTTONUP: return emit(K::Click, B::Middle, S::Up);
            case WM_MBUTTONDBLCLK: return emit(K::DoubleClick, B::Middle, S::Up);
            case WM_MOUSEMOVE:
                // The first move starts the leave poll and reports Enter before Move; later moves
                // report only Move.
                if (!hovering_) {
                    hovering_ = true;
                    SetTimer(window_.get(), kLeaveTimer, kLeavePollMs, nullptr);
                    emit(K::Enter, B::Left, S::Up);
                }
                return emit(K::Move, B::Left, S::Up);
            case WM_CONTEXTMENU: return show_menu(anchor);
            // Enter or space on the focused icon: the keyboard's left click.
            // (NIN_SELECT repeats the WM_LBUTTONUP just reported.)
            case NIN_KEYSELECT: return emit(K::Click, B::Left, S::Up);
            default: return;
        }
    }

    void emit(TrayEvent::Kind kind, TrayEvent::Button button, TrayEvent::State state) {
        if (!on_event_) return;
        TrayEvent event;
        event.kind = kind;
        event.button = button;
        event.state = state;
        on_event_(app_, event);
    }

    void picked(UINT command) {
        // Command 0 and numbers past the list are ignored; after the first test the unsigned
        // subtraction cannot wrap.
        if (command < kFirstCommand || command - kFirstCommand >= command_ids_.size()) return;
        if (on_menu_) on_menu_(app_, command_ids_[command - kFirstCommand]);
    }

    // Version 4 gives the anchor in screen coordinates; older shells do not.
    POINT anchor_point(WPARAM anchor) const {
        // Under version 4 the shell packs x and y into wParam the way mouse messages pack lParam.
        POINT at{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)};
        if (!version4_) GetCursorPos(&at);
        return at;
    }

    void show_menu(WPARAM anchor) {
        // TrackPopupMenu runs a modal loop that still dispatches this window's messages, and
        // menu_open_ keeps a second click from opening a nested menu.
        if (!menu_ || menu_open_) return;
        POINT at = anchor_point(anchor);
        menu_open_ = true;
        // Without the foreground the menu would not close on a click elsewhere,
        // and without the WM_NULL a second right click would dismiss it at once.
        SetForegroundWindow(window_.get());
        // Right alignment where the system's menus drop to the right.
        UINT flags = TPM_RIGHTBUTTON | (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
        // The pick arrives later as WM_COMMAND through handle and picked.
        TrackPopupMenu(menu_.get(), flags, at.x, at.y, 0, window_.get(), nullptr);
        PostMessageW(window_.get(), WM_NULL, 0, 0);
        menu_open_ = false;
    }

    // The pointer gives no leave event in the notification area: poll where it is.
    void check_leave() {
        using GetRect = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
        // Looked up once; where shell32 lacks the function, inside stays false and the first poll
        // reports Leave.
        static const auto get_rect = reinterpret_cast<GetRect>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "Shell_NotifyIconGetRect")));
        POINT cursor{};
        RECT rect{};
        bool inside = false;
        if (get_rect && GetCursorPos(&cursor)) {
            NOTIFYICONIDENTIFIER id{};
            id.cbSize = sizeof id;
            id.hWnd = window_.get();
            id.uID = uid_;
            inside = SUCCEEDED(get_rect(&id, &rect)) && PtInRect(&rect, cursor);
        }
        // Still over the icon: the timer keeps running and the next tick checks again.
        if (inside) return;
        hovering_ = false;
        KillTimer(window_.get(), kLeaveTimer);
        emit(TrayEvent::Kind::Leave, TrayEvent::Button::Left, TrayEvent::State::Up);
    }

    Status build_menu(const std::vector<MenuItem>& items) {
        // An empty item list leaves menu_ null, and show_menu and set_checked then do nothing.
        if (items.empty()) return {};
        MenuHandle menu(CreatePopupMenu());
        if (!menu) return last_error();
        for (const MenuItem& item : items) {
            BOOL ok;
            if (item.kind == MenuItem::Kind::Separator) {
                ok = AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
            } else {
                UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
                if (item.kind == MenuItem::Kind::Check) flags |= item.checked ? MF_CHECKED : MF_UNCHECKED;
                // Separators take no command and no id, so commands stay contiguous over the other
                // items.
                UINT command = kFirstCommand + UINT(command_ids_.size());
                std::wstring text = menu_text(item.label);
                ok = AppendMenuW(menu.get(), flags, command, text.c_str());
                command_ids_.push_back(item.id);
            }
            if (!ok) return last_error();
        }
        // The menu is stored only after every item was appended; on failure it is destroyed.
        menu_ = std::move(menu);
        return {};
    }

    // The window and uid_ identify the icon to the shell; each caller sets uFlags for the fields
    // it fills.
    NOTIFYICONDATAW base_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_.get();
        data.uID = uid_;
        return data;
    }

    // A change the notification area takes now, or with the icon when it is
    // added again.
    Status modify(NOTIFYICONDATAW& data) {
        // Without an icon in the area the change is not sent and the call succeeds.
        if (added_ && !Shell_NotifyIconW(NIM_MODIFY, &data))
            return Error{"the notification area refused the change", int64_t(E_FAIL)};
        return {};
    }

    bool add_icon() {
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = kTrayCallbackMessage;
        data.hIcon = icon_.get();
        std::copy(tip_.begin(), tip_.end(), data.szTip);
        if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
        added_ = true;
        // The version is asked for after the add; if it is refused, version4_ stays false and the
        // menu opens on right button up at the cursor's position.
        data.uVersion = NOTIFYICON_VERSION_4;
        version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data);
        return true;
    }

    // A new taskbar knows nothing of us; it may also want another icon size.
    void readd_icon() {
        // If the new image cannot be made, the old icon is reused.
        if (IconHandle fresh = make_icon(image_, badge_)) icon_ = std::move(fresh);
        NOTIFYICONDATAW data = base_data();
        // Deleted first in case the shell still holds an entry for this uid.
        Shell_NotifyIconW(NIM_DELETE, &data);
        added_ = false;
        // A failed add leaves added_ false, so shown() reports false.
        add_icon();
    }

    AppHandle app_;
    std::function<void(AppHandle&, const std::string&)> on_menu_;
    std::function<void(AppHandle&, const TrayEvent&)> on_event_;
    bool menu_on_left_click_;
    Icon image_;
    std::optional<Badge> badge_;
    UINT uid_;
    std::wstring tip_;
    std::vector<std::string> command_ids_;  // command kFirstCommand + i is item i
    // Whether the shell currently holds the icon.
    bool added_ = false;
    bool version4_ = false;
    // True between the Enter and Leave events, while the leave timer runs.
    bool hovering_ = false;
    bool menu_open_ = false;
    IconHandle icon_;
    MenuHandle menu_;
    WindowHandle window_;  // last: destroyed first, while the rest still stands
};

// The reference dynamic_cast throws std::bad_cast for a Tray of another type.
const NotifyTray& as_notify(const Tray& tray) { return dynamic_cast<const NotifyTray&>(tray); }

}  // namespace

UINT tray_icon_id(std::string_view id) {
    // 32-bit FNV-1a over the id's bytes, wrapping modulo 2^32; an empty id yields the offset basis
    // itself, and two ids may share a uid.
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : id) hash = (hash ^ c) * 16777619u;
    return hash;
}

Result<std::shared_ptr<Tray>> create_tray(const TrayConfig& config, AppHandle app) {
    return NotifyTray::create(config, std::move(app));
}

void remove_tray_icons() {
    // remove_icon leaves the list unchanged; the trays themselves stay alive and only their icons
    // leave the area.
    for (NotifyTray* tray : live_trays) tray->remove_icon();
}

HWND tray_window(const Tray& tray) { return as_notify(tray).window(); }
HMENU tray_menu(const Tray& tray) { return as_notify(tray).menu(); }
HICON tray_icon(const Tray& tray) { return as_notify(tray).icon(); }
std::wstring tray_tooltip(const Tray& tray) { return as_notify(tray).tip(); }

}  // namespace shell::win32
