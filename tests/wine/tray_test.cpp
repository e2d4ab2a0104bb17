// The notification-area icon and its menu through Wine's own systray: the
// notifications and menu picks arrive as the shell would send them. The
// systray lives on Wine's desktop, so these run with an X display (the
// "OnDesktop" suites run under Xvfb). One tray serves the suite: taking an
// icon out of Wine's systray costs seconds.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/win32/icon.h"
#include "shell/win32/tray.h"

namespace {

using shell::MenuItem;
using shell::TrayEvent;
using shell::win32::kTrayCallbackMessage;

// Filled by the fixture's callbacks and reset before each test.
struct Seen {
    std::vector<std::string> menu;
    std::vector<TrayEvent> events;
};

// One opaque colour everywhere, so any pixel the badge changes stands out and every corner starts
// equal. The size is computed in size_t; 32 gives 4096 bytes.
shell::Icon solid_icon(uint32_t size) {
    shell::Icon icon;
    icon.width = icon.height = size;
    icon.rgba.resize(size_t(size) * size * 4);
    for (size_t i = 0; i < icon.rgba.size(); i += 4) {
        icon.rgba[i] = 0x20;
        icon.rgba[i + 1] = 0x80;
        icon.rgba[i + 2] = 0xC0;
        icon.rgba[i + 3] = 0xFF;
    }
    return icon;
}

class TrayOnDesktop : public ::testing::Test {
protected:
    // Makes one tray for the whole suite. On failure the message is kept and setup returns, so
    // each test's SetUp reports it instead of crashing.
    static void SetUpTestSuite() {
        shell::TrayConfig config;
        config.id = "tray";
        config.icon = solid_icon(32);
        config.tooltip = "Tavolin";
        using Kind = MenuItem::Kind;
        // Only the login item has its last flag set. The menu test expects exactly that item to
        // start checked, and the & in the quit label to come out as a literal ampersand.
        config.menu = {
            {Kind::Normal, "open", "Open Tavolin", true, false},
            {Kind::Check, "login", "Start at login", true, true},
            {Kind::Separator, "", "", true, false},
            {Kind::Normal, "quit", "Quit & leave", true, false},
        };
        // The callbacks capture nothing and write to the static record, since they outlive any
        // single test.
        config.on_menu = [](shell::AppHandle&, const std::string& id) { seen.menu.push_back(id); };
        config.on_event = [](shell::AppHandle&, const TrayEvent& e) { seen.events.push_back(e); };
        auto made = shell::win32::create_tray(config, shell::AppHandle(nullptr));
        if (!made) {
            failure = made.error().message;
            return;
        }
        tray = made.value();
        window = shell::win32::tray_window(*tray);
        menu = shell::win32::tray_menu(*tray);
    }
    // Releases the suite's tray once every test has run.
    static void TearDownTestSuite() { tray.reset(); }

    // Clearing the record keeps events from an earlier test out of this one.
    void SetUp() override {
        ASSERT_TRUE(tray) << failure;
        ASSERT_TRUE(IsWindow(window));
        ASSERT_NE(menu, nullptr);
        seen = {};
    }

    // As the shell sends it under NOTIFYICON_VERSION_4.
    void notify(UINT event) {
        // Under NOTIFYICON_VERSION_4 the low word of lParam is the event and the high word the
        // icon id. wParam carries the anchor point, here (10, 10).
        SendMessageW(window, kTrayCallbackMessage, MAKEWPARAM(10, 10),
                     MAKELPARAM(event, shell::win32::tray_icon_id("tray")));
    }

    // Whether the shell still knows our icon.
    bool icon_registered() {
        // NIM_MODIFY fails when the shell does not know the icon. As a side effect it rewrites the
        // shell's tooltip to "Tavolin", but not the tray's own record.
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = shell::win32::tray_icon_id("tray");
        data.uFlags = NIF_TIP;
        wcscpy(data.szTip, L"Tavolin");
        return Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    // True when the item at this position has its check mark.
    bool checked(UINT position) { return GetMenuState(menu, position, MF_BYPOSITION) & MF_CHECKED; }

    // inline statics are shared by the static suite hooks and every test instance.
    static inline Seen seen;
    static inline std::string failure;
    static inline std::shared_ptr<shell::Tray> tray;
    static inline HWND window = nullptr;
    static inline HMENU menu = nullptr;
};

TEST_F(TrayOnDesktop, RegistersItsIconFromAHiddenWindow) {
    EXPECT_TRUE(icon_registered());
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // The window must belong to the tray's own class.
    EXPECT_STREQ(name, shell::win32::kTrayWindowClass);
    // It is never shown.
    EXPECT_FALSE(IsWindowVisible(window));
    // Top level, not message-only: Explorer's TaskbarCreated is a broadcast.
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
}

TEST_F(TrayOnDesktop, ReportsEachPointerNotificationAsItsEvent) {
    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    using S = TrayEvent::State;
    // A message and the events it must produce, in order.
    struct Case {
        UINT message;
        std::vector<TrayEvent> want;
    };
    auto ev = [](K k, B b, S s) {
        TrayEvent e;
        e.kind = k;
        e.button = b;
        e.state = s;
        return e;
    };
    // The cases run in sequence against one tray. The first WM_MOUSEMOVE reports Enter and then
    // Move, while the second reports only Move, because the pointer is already over the icon.
    const Case cases[] = {
        {WM_LBUTTONDOWN, {ev(K::Click, B::Left, S::Down)}},
        {WM_LBUTTONUP, {ev(K::Click, B::Left, S::Up)}},
        {NIN_SELECT, {}},  // repeats the button-up just reported
        {NIN_KEYSELECT, {ev(K::Click, B::Left, S::Up)}},
        {WM_LBUTTONDBLCLK, {ev(K::DoubleClick, B::Left, S::Up)}},
        {WM_MBUTTONDOWN, {ev(K::Click, B::Middle, S::Down)}},
        {WM_MBUTTONUP, {ev(K::Click, B::Middle, S::Up)}},
        {WM_RBUTTONDOWN, {ev(K::Click, B::Right, S::Down)}},
        {WM_MOUSEMOVE, {ev(K::Enter, B::Left, S::Up), ev(K::Move, B::Left, S::Up)}},
        {WM_MOUSEMOVE, {ev(K::Move, B::Left, S::Up)}},
    };
    for (const Case& c : cases) {
        seen.events.clear();
        notify(c.message);
        // Printed in hex to match the message constants.
        ASSERT_EQ(seen.events.size(), c.want.size()) << "message 0x" << std::hex << c.message;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(seen.events[i].kind, c.want[i].kind) << std::hex << c.message;
            EXPECT_EQ(seen.events[i].button, c.want[i].button) << std::hex << c.message;
            EXPECT_EQ(seen.events[i].state, c.want[i].state) << std::hex << c.message;
        }
    }
    // Pointer events must never reach the menu handler.
    EXPECT_TRUE(seen.menu.empty());
}

TEST_F(TrayOnDesktop, BuildsTheMenuInOrderWithItsCheckMark) {
    // The separator counts as one of the four items.
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    wchar_t text[64];
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Open Tavolin");
    GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Start at login");
    EXPECT_TRUE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
    // A literal ampersand, not a mnemonic.
    GetMenuStringW(menu, 3, text, 64, MF_BYPOSITION);
    // Menus read && as one literal ampersand, so the label's & was doubled.
    EXPECT_STREQ(text, L"Quit && leave");
    EXPECT_FALSE(checked(0));
    EXPECT_TRUE(checked(1));

    ASSERT_TRUE(tray->set_checked("login", false).ok());
    EXPECT_FALSE(checked(1));
    ASSERT_TRUE(tray->set_checked("login", true).ok());
    EXPECT_TRUE(checked(1));
    // An unknown id is refused.
    EXPECT_FALSE(tray->set_checked("nothing", true).ok());
}

TEST_F(TrayOnDesktop, HandsThePickedItemsIdToTheMenuHandler) {
    for (int position : {3, 0, 1}) {
        // Command ids come from the built menu, so the test does not depend on how ids are
        // numbered.
        UINT command = GetMenuItemID(menu, position);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
    // An unknown command must be ignored, not reported.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(999, 0), 0);  // no such item
    EXPECT_EQ(seen.menu, (std::vector<std::string>{"quit", "open", "login"}));
    EXPECT_TRUE(seen.events.empty());
}

// The popup's modal loop still dispatches thread timers: look for the menu
// window, then close it.
bool menu_was_open = false;
// Finds the popup by the standard menu window class and records whether it was visible. It then
// ends any menu, whether or not one was found.
void CALLBACK close_menu(HWND, UINT, UINT_PTR, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup && IsWindowVisible(popup)) menu_was_open = true;
    EndMenu();
}

TEST_F(TrayOnDesktop, OpensTheMenuOnRightClickOnly) {
    menu_was_open = false;
    // A thread timer with no window. It fires only while some loop dispatches messages, which here
    // is the popup's modal loop.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, close_menu);
    // A button-up opens nothing, so no loop runs and the timer cannot fire.
    notify(WM_LBUTTONUP);
    EXPECT_FALSE(menu_was_open);
    // SendMessage returns only after the popup closes, by which time the timer has run.
    notify(WM_CONTEXTMENU);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(menu_was_open);
    EXPECT_TRUE(seen.menu.empty());  // closed without a pick
}

TEST_F(TrayOnDesktop, LeavesTheShellOnRequestAndComesBackWithANewTaskbar) {
    // What the event loop does on its way out; a restarted Explorer forgets
    // every icon in the same way.
    shell::win32::remove_tray_icons();
    // Once removed, the shell no longer knows the icon, so the modify fails.
    ASSERT_FALSE(icon_registered());
    // The broadcast a new taskbar sends must make the tray register its icon again.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_registered());
}

// What the notification area is given: the icon's pixels at the small-icon size.
shell::Icon tray_pixels(const shell::Tray& tray) {
    // Returns an empty icon when decoding fails, which the test's emptiness check catches.
    int size = GetSystemMetrics(SM_CXSMICON);
    auto icon = shell::win32::decode_icon(shell::win32::tray_icon(tray), size, size);
    return icon ? icon.value() : shell::Icon{};
}

TEST_F(TrayOnDesktop, TheBadgeChangesTheIconsPixelsAndTheTooltipGoesWithIt) {
    const shell::Icon plain = tray_pixels(*tray);
    ASSERT_FALSE(plain.rgba.empty());
    ASSERT_TRUE(tray->set_badge(shell::Badge{3}));
    ASSERT_TRUE(tray->set_tooltip("Tavolin \u2013 3 unread"));
    // Checks that the notification area still knows the icon after the change.
    EXPECT_TRUE(icon_registered()) << "the notification area took the change";
    const shell::Icon three = tray_pixels(*tray);
    // Badging must not change the icon's size.
    ASSERT_EQ(three.rgba.size(), plain.rgba.size());
    EXPECT_NE(three.rgba, plain.rgba);
    // The corner opposite the badge is the icon's own; the top-right one is red.
    const size_t w = three.width;
    // Uses the width for both axes, since the decoded icon is square.
    auto pixel = [&](const shell::Icon& i, size_t x, size_t y) { return &i.rgba[(y * w + x) * 4]; };
    // The bottom-left pixel, farthest from the badge's top-right corner, must be unchanged.
    EXPECT_EQ(std::vector<uint8_t>(pixel(three, 0, w - 1), pixel(three, 0, w - 1) + 4),
              std::vector<uint8_t>(pixel(plain, 0, w - 1), pixel(plain, 0, w - 1) + 4));
    int reds = 0;
    // Alpha is not checked here, unlike the overlay recorder.
    for (size_t i = 0; i < three.rgba.size(); i += 4)
        reds += three.rgba[i] > 180 && three.rgba[i + 1] < 90 && three.rgba[i + 2] < 90;
    EXPECT_GE(reds, 10) << "the red disc is there";
    EXPECT_EQ(shell::win32::tray_tooltip(*tray), L"Tavolin \u2013 3 unread");

    // A different count must give different pixels.
    ASSERT_TRUE(tray->set_badge(shell::Badge{120}));
    EXPECT_NE(tray_pixels(*tray).rgba, three.rgba);
    // A new taskbar gets the badged icon.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // After re-registration the icon must still carry a badge.
    EXPECT_NE(tray_pixels(*tray).rgba, plain.rgba);

    // Removing the badge must restore the original pixels exactly.
    ASSERT_TRUE(tray->set_badge(std::nullopt));
    ASSERT_TRUE(tray->set_tooltip("Tavolin"));
    EXPECT_EQ(tray_pixels(*tray).rgba, plain.rgba);
    EXPECT_EQ(shell::win32::tray_tooltip(*tray), L"Tavolin");
}

}  // namespace
