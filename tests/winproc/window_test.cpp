// The Main window on Win32 with the stand-in WebView2 runtime, on a real
// (Xvfb) display: run by tests/winproc/run-tier once the runtime is installed.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "shell/app.h"
#include "shell/platform.h"
#include "shell/win32/window.h"

namespace {

using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::WindowEvent;

// Builds the app on first call and keeps it for the whole process, so every test here shares one
// app and backend; a failed build is recorded as a test failure.
shell::AppHandle& app() {
    static std::unique_ptr<shell::App> made = [] {
        shell::Context context;
        context.config.identifier = "com.tavolin.winproc-test";
        auto built = shell::Builder().build(std::move(context), shell::make_backend().value());
        if (!built) ADD_FAILURE() << built.error().message;
        return std::move(built.value());
    }();
    return made->handle();
}

// Sizes here are logical; the tests expect them scaled by the window's DPI, so 1280x820 at 144 DPI
// becomes 1920x1230.
shell::WindowConfig config(const std::string& label, bool visible) {
    shell::WindowConfig c;
    c.label = label;
    c.url = "https://app.tavolin.com/";
    c.title = "Tavolin Test";
    c.inner_size = {1280, 820};
    c.min_inner_size = shell::LogicalSize{420, 600};
    c.visible = visible;
    return c;
}

// Valid only for windows made by the Win32 backend, whose Window is a win32::MainWindow.
HWND hwnd_of(shell::Window& w) { return static_cast<shell::win32::MainWindow&>(w).hwnd(); }

// Lets queued window messages through.
void settle() {
    // Twenty rounds of draining with 10 ms pauses, about 200 ms in all, so messages posted while
    // earlier ones were dispatched get handled too.
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// Logical to physical, rounding half up: 820 at 120 DPI is 1025, and 420 at 144 DPI is 630.
LONG scaled(double v, UINT dpi) { return LONG(v * dpi / 96.0 + 0.5); }

// One window serves the whole suite, created in SetUpTestSuite, so each test starts from the state
// the previous one left; only the event log is cleared per test.
class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto created = app().create_window(config("main", true));
        ASSERT_TRUE(created.ok()) << created.error().message;
        window_ = created.value();
        // Logs every event and, while prevent_ is true, vetoes closing, which keeps the shared
        // window alive for later tests.
        window_->on_event([](WindowEvent& e) {
            events_.push_back(e);
            if (e.kind == WindowEvent::Kind::CloseRequested && prevent_) e.prevent_close();
        });
    }
    void SetUp() override {
        ASSERT_TRUE(window_);
        events_.clear();
    }
    bool seen(WindowEvent::Kind kind) const {
        for (auto& e : events_)
            if (e.kind == kind) return true;
        return false;
    }

    static inline std::shared_ptr<shell::Window> window_;
    static inline std::vector<WindowEvent> events_;
    static inline bool prevent_ = true;
};

TEST_F(MainWindow, IsCreatedShownWithItsLogicalSizesAtTheWindowsScale) {
    HWND hwnd = hwnd_of(*window_);
    UINT dpi = shell::win32::window_dpi(hwnd);
    EXPECT_EQ(window_->inner_size().value(), (PhysicalSize{uint32_t(scaled(1280, dpi)), uint32_t(scaled(820, dpi))}));
    EXPECT_TRUE(window_->is_visible().value());
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Tavolin Test");

    MINMAXINFO limits{};
    // Asks the window directly for its minimum track size, which is an outer size: the 420x600
    // logical minimum, scaled and grown by the frame that AdjustWindowRectEx computes from the
    // current styles, with no menu.
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT outer{0, 0, scaled(420, dpi), scaled(600, dpi)};
    AdjustWindowRectEx(&outer, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE, DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, outer.bottom - outer.top);
}

TEST_F(MainWindow, TakesSizesAndPositionsInPhysicalPixelsAndReportsThem) {
    // Values pass through unscaled, as physical pixels.
    ASSERT_TRUE(window_->set_inner_size({900, 700}).ok());
    ASSERT_TRUE(window_->set_outer_position({50, 60}).ok());
    settle();
    EXPECT_EQ(window_->inner_size().value(), (PhysicalSize{900, 700}));
    EXPECT_EQ(window_->outer_position().value(), (PhysicalPosition{50, 60}));
    bool resized = false, moved = false;
    // Any matching event counts, since other Resized or Moved events may come before or after it.
    for (auto& e : events_) {
        resized = resized || (e.kind == WindowEvent::Kind::Resized && e.size == PhysicalSize{900, 700});
        moved = moved || (e.kind == WindowEvent::Kind::Moved && e.position == PhysicalPosition{50, 60});
    }
    EXPECT_TRUE(resized);
    EXPECT_TRUE(moved);
}

TEST_F(MainWindow, MaximizesMinimizesAndComesBack) {
    ASSERT_TRUE(window_->maximize().ok());
    EXPECT_TRUE(window_->is_maximized().value());
    // Minimizing and restoring go through ShowWindow directly, so the queries must follow state
    // the backend did not set itself.
    ShowWindow(hwnd_of(*window_), SW_MINIMIZE);
    EXPECT_TRUE(window_->is_minimized().value());
    ASSERT_TRUE(window_->unminimize().ok());
    EXPECT_FALSE(window_->is_minimized().value());
    // SW_RESTORE takes the window out of the maximized state the test started with.
    ShowWindow(hwnd_of(*window_), SW_RESTORE);
    EXPECT_FALSE(window_->is_maximized().value());
}

TEST_F(MainWindow, FullScreenCoversTheMonitorAndGivesThePlaceBack) {
    HWND hwnd = hwnd_of(*window_);
    ASSERT_TRUE(window_->set_inner_size({800, 600}).ok());
    ASSERT_TRUE(window_->set_outer_position({70, 80}).ok());
    // Recorded after placing the window, so leaving full screen must restore this exact outer
    // rectangle.
    RECT before{};
    GetWindowRect(hwnd, &before);

    ASSERT_TRUE(window_->set_fullscreen(true).ok());
    EXPECT_TRUE(window_->is_fullscreen().value());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT full{};
    GetWindowRect(hwnd, &full);
    // The whole monitor rectangle, not its work area, and without a caption.
    EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);

    ASSERT_TRUE(window_->set_fullscreen(false).ok());
    EXPECT_FALSE(window_->is_fullscreen().value());
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);
    EXPECT_TRUE(window_->is_decorated().value());
}

TEST_F(MainWindow, DecorationsComeAndGo) {
    HWND hwnd = hwnd_of(*window_);
    ASSERT_TRUE(window_->set_decorations(false).ok());
    EXPECT_FALSE(window_->is_decorated().value());
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);
    EXPECT_TRUE(window_->is_visible().value());
    ASSERT_TRUE(window_->set_decorations(true).ok());
    EXPECT_TRUE(window_->is_decorated().value());
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);
}

TEST_F(MainWindow, HideShowAndListMonitors) {
    ASSERT_TRUE(window_->hide().ok());
    EXPECT_FALSE(window_->is_visible().value());
    ASSERT_TRUE(window_->show().ok());
    EXPECT_TRUE(window_->is_visible().value());
    auto monitors = window_->monitors();
    ASSERT_TRUE(monitors.ok());
    ASSERT_FALSE(monitors->empty());
    EXPECT_GT(monitors->front().size.width, 0u);
    EXPECT_GT(monitors->front().scale, 0.0);
}

// SendMessageW delivers WM_CLOSE synchronously, so the listener has run before the checks.
TEST_F(MainWindow, AClosePreventedByAListenerKeepsTheWindow) {
    prevent_ = true;
    SendMessageW(hwnd_of(*window_), WM_CLOSE, 0, 0);
    EXPECT_TRUE(seen(WindowEvent::Kind::CloseRequested));
    EXPECT_TRUE(IsWindow(hwnd_of(*window_)));
    EXPECT_FALSE(seen(WindowEvent::Kind::Destroyed));
}

// A window of its own, outside the fixture, whose listener does not veto, so the close goes
// through.
TEST(HiddenWindow, IsCreatedWithoutShowingAndClosesForGood) {
    auto created = app().create_window(config("hidden", false));
    ASSERT_TRUE(created.ok()) << created.error().message;
    auto window = created.value();
    EXPECT_FALSE(window->is_visible().value());
    std::vector<WindowEvent::Kind> kinds;
    window->on_event([&](WindowEvent& e) { kinds.push_back(e.kind); });
    SendMessageW(hwnd_of(*window), WM_CLOSE, 0, 0);
    // Other events may come between, but the first must be CloseRequested and the last Destroyed.
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), WindowEvent::Kind::CloseRequested);
    EXPECT_EQ(kinds.back(), WindowEvent::Kind::Destroyed);
    // Once the window is destroyed, queries answer with an error instead of a value.
    auto gone = window->is_visible();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "the window no longer exists");
}

TEST(EventLoop, RunsPostedTasksOnItsThreadInOrderAndEndsWithTheQuitCode) {
    shell::Backend& backend = app().backend();
    DWORD ui = GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread poster;
    // run calls the start callback and then loops; the poster thread's three posts come before
    // quit(7), and the test expects all three to run on this thread, in order, before run returns
    // 7.
    int code = backend.run([&] {
        poster = std::thread([&] {
            for (int i = 1; i <= 3; ++i)
                backend.post([&, i] {
                    order.push_back(i);
                    threads.push_back(GetCurrentThreadId());
                });
            backend.quit(7);
        });
    });
    // A joinable std::thread must be joined before destruction, or std::terminate is called.
    poster.join();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (DWORD t : threads) EXPECT_EQ(t, ui);
}

}  // namespace
