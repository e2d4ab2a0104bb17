// The taskbar button's overlay icon: our ITaskbarList3 declaration against
// Wine's own object, and the overlay's calls against a stand-in that records
// them (Wine takes SetOverlayIcon but draws and reports nothing). Windows
// need Wine's desktop, so these run under Xvfb with the other "OnDesktop" suites.
#include "shell/win32/taskbar.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/win32/icon.h"

namespace {

using shell::Badge;
using shell::win32::Com;
using shell::win32::ITaskbarList3;

// Initialises COM as a single-threaded apartment for the test's thread and uninitialises it on
// scope exit. Each test declares it first, so the Com pointers declared after it are destroyed
// before CoUninitialize runs.
struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
};

// Returns a plain overlapped window that is never shown, or null on failure, which callers assert
// on. The class is registered once per process; each later call reuses that result and re-checks
// it.
HWND make_window() {
    // A static local is initialised only once, so RegisterClassExW runs on the first call alone
    // and cannot fail on a second registration of the same class name.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavolinTaskbarTest";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"TavolinTaskbarTest", L"Tavolin", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(TaskbarOnDesktop, WinesTaskbarListAnswersOurInterfaceIdsInitialisesAndTakesTheOverlay) {
    Apartment apartment;
    Com<ITaskbarList3> taskbar;
    // Fails if the CLSID or IID_ITaskbarList3 in our declarations does not match Wine's, or if
    // HrInit, reached through our vtable, returns an error.
    ASSERT_EQ(shell::win32::system_taskbar_list(taskbar), S_OK) << "CLSID, IID_ITaskbarList3 and HrInit (slot 3)";
    // Each IID from our own headers must be answered by Wine's object. A mismatched GUID would
    // come back as E_NOINTERFACE here.
    for (const IID& iid : {shell::win32::ITaskbarList::iid, shell::win32::ITaskbarList2::iid, ITaskbarList3::iid}) {
        Com<IUnknown> same;
        EXPECT_EQ(taskbar->QueryInterface(iid, same.put_void()), S_OK);
    }
    HWND window = make_window();
    ASSERT_TRUE(window);
    // Draws the badge for 3 at 16 pixels and turns the RGBA pixels into an icon handle that the
    // returned object owns.
    auto icon = shell::win32::icon_from_rgba(shell::draw_badge(Badge{3}, 16));
    ASSERT_TRUE(icon);
    // Only SUCCEEDED is checked, since Wine records nothing that could be read back. The second
    // call clears the overlay with a null icon and a null description.
    EXPECT_TRUE(SUCCEEDED(taskbar->SetOverlayIcon(window, icon.get(), L"3 unread")));
    EXPECT_TRUE(SUCCEEDED(taskbar->SetOverlayIcon(window, nullptr, nullptr)));
    shell::win32::TaskbarOverlay overlay;
    // The default-constructed overlay must accept both a badge and its removal through whatever
    // taskbar list it obtains for itself.
    EXPECT_TRUE(SUCCEEDED(overlay.show(window, Badge{7})));
    EXPECT_TRUE(SUCCEEDED(overlay.show(window, std::nullopt)));
    DestroyWindow(window);
}

// Records each SetOverlayIcon: the window, how many of the icon's pixels are
// the badge's red and white (nothing for no icon), and the description.
struct Call {
    // The window handle passed, compared with the test window to check that the overlay targets
    // it.
    HWND window;
    // The first value is the red pixel count and the second the white. It is nullopt when no icon
    // was passed or the icon could not be decoded.
    std::optional<std::pair<int, int>> colours;
    // nullopt only for a null description, so a cleared overlay can be told apart from an empty
    // string.
    std::optional<std::wstring> description;
};

// Lives on the test's stack. AddRef and Release return constants and never delete, so any
// reference the overlay takes or drops leaves the object alone. Only HrInit and SetOverlayIcon do
// anything; every other method returns E_NOTIMPL.
class Recorder final : public ITaskbarList3 {
public:
    std::vector<Call> calls;
    int inits = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // Only IUnknown and ITaskbarList3 are answered. No count is taken, since counting has no
        // effect on this object.
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, ITaskbarList3::iid)) return E_NOINTERFACE;
        *out = static_cast<ITaskbarList3*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The comma operator increments inits and then returns S_OK. The test uses the count to check
    // that initialisation happens once.
    HRESULT STDMETHODCALLTYPE HrInit() override { return ++inits, S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override {
        Call call{window, std::nullopt, std::nullopt};
        if (icon) {
            // Decodes at the small-icon size, so the thresholds below apply to the pixels at that
            // size.
            int size = GetSystemMetrics(SM_CXSMICON);
            auto pixels = shell::win32::decode_icon(icon, size, size);
            if (pixels) {
                const auto& rgba = pixels.value().rgba;
                int reds = 0, whites = 0;
                for (size_t i = 0; i < rgba.size(); i += 4) {
                    // A pixel is counted only when fully opaque. For example, (220, 40, 40, 255)
                    // counts as red and (240, 240, 240, 255) as white, while an anti-aliased edge
                    // pixel with alpha 200 counts as neither. Each comparison adds 0 or 1.
                    reds += rgba[i] > 180 && rgba[i + 1] < 90 && rgba[i + 2] < 90 && rgba[i + 3] == 255;
                    whites += rgba[i] > 230 && rgba[i + 1] > 230 && rgba[i + 2] > 230 && rgba[i + 3] == 255;
                }
                call.colours = std::make_pair(reds, whites);
            }
        }
        // Copies the text into a wstring, so the record stays valid after the caller's buffer
        // goes.
        if (description) call.description = description;
        calls.push_back(call);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
};

TEST(TaskbarOnDesktop, TheOverlayIsSetClearedAndSetAgainOnANewButton) {
    Recorder recorder;
    int made = 0;
    // Stands in for creating the taskbar list. It counts the calls, and AddRef before adopt lets
    // the pointer's later Release balance it. The HrInit result becomes the factory's result.
    shell::win32::TaskbarOverlay overlay([&](Com<ITaskbarList3>& out) {
        ++made;
        recorder.AddRef();
        out = Com<ITaskbarList3>::adopt(&recorder);
        return out->HrInit();
    });
    HWND window = make_window();
    ASSERT_TRUE(window);

    ASSERT_EQ(overlay.show(window, Badge{3}), S_OK);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].window, window);
    ASSERT_TRUE(recorder.calls[0].colours);
    // Thresholds in pixels at the small-icon size: at least 40 red and at least 4 white.
    EXPECT_GE(recorder.calls[0].colours->first, 40) << "a red disc";
    EXPECT_GE(recorder.calls[0].colours->second, 4) << "white digits and ring";
    EXPECT_EQ(recorder.calls[0].description, L"3 unread");

    // A badge with no count must still be described, as plain "unread" with no number.
    ASSERT_EQ(overlay.show(window, Badge{}), S_OK);
    EXPECT_EQ(recorder.calls.back().description, L"unread");

    // The window shown again after being hidden gets a new button: the
    // overlay goes on it again.
    const UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    // Sent straight to the window, the registered message must make the overlay reapply the last
    // badge as a third call, with the same description.
    SendMessageW(window, created, 0, 0);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[2].description, L"unread");

    // Clearing sends a call with neither an icon nor a description.
    ASSERT_EQ(overlay.show(window, std::nullopt), S_OK);
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_FALSE(recorder.calls[3].colours) << "no icon: the overlay is taken away";
    EXPECT_FALSE(recorder.calls[3].description);
    // After a clear, a new button gets no call at all.
    SendMessageW(window, created, 0, 0);
    EXPECT_EQ(recorder.calls.size(), 4u) << "nothing to put back";
    // Across four show calls and two button re-creations, the factory ran once and HrInit once, so
    // the taskbar list is made once and reused.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(recorder.inits, 1);

    // A window that has gone is forgotten; another is not touched by it.
    DestroyWindow(window);
    // A destroyed window gives E_HANDLE and no call to the taskbar list.
    EXPECT_EQ(overlay.show(window, Badge{1}), E_HANDLE);
    EXPECT_EQ(recorder.calls.size(), 4u);
}

}  // namespace
