// The WebView2 host's Windows parts against the real (Wine) registry, files,
// OLE and windows: the runtime search, our environment options, the drop
// target, the argument list and known folders; and which navigation errors
// get the unreachable page.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "shell/win32/backend.h"
#include "shell/win32/com_object.h"
#include "shell/win32/folders.h"
#include "shell/win32/unreachable.h"
#include "shell/win32/webview.h"

namespace {

namespace fs = std::filesystem;
using shell::WindowEvent;
using shell::win32::Com;
using shell::win32::CoString;

// The tests register runtimes under these two client-state subkeys. clear() deletes both of them
// from both hives, so no entry carries over from one test to the next. The channel test registers
// a runtime under each.
const wchar_t* kStable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const wchar_t* kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A runtime folder with (or without) its client library, and the registry
// entries that point at it; everything is removed again afterwards.
class RuntimeSearch : public ::testing::Test {
protected:
    // Each test starts from an empty folder under the temporary directory, with no registry
    // entries and no environment overrides. A runtime left by an earlier run therefore cannot be
    // found.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / L"tavolin-runtime-search";
        // Removing first clears what a run that stopped before TearDown left behind;
        // create_directories then makes a fresh root.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // clear() runs at the start as well, because keys or variables left by an interrupted test
        // would otherwise be picked up by find_runtime.
        clear();
    }
    void TearDown() override {
        clear();
        fs::remove_all(root_);
    }

    // For each channel, deletes the key from both the per-user and the per-machine hive, in the
    // 32-bit view that point() writes to. It then unsets both environment variables. A key that is
    // already absent makes the delete fail, and that result is ignored.
    static void clear() {
        for (const wchar_t* channel : {kStable, kCanary}) {
            std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
            RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), KEY_WOW64_32KEY, 0);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
        }
        // A null value removes the variable from this process's environment rather than setting it
        // to an empty string.
        SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
        SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", nullptr);
    }

    // A version folder, with the client library unless told otherwise.
    fs::path runtime(const std::wstring& name, bool with_library = true) {
        // Lays out <root>/<name>/EBWebView/x64 and, unless with_library is false, writes a small
        // stub file there under the client library's name. The returned folder is what point()
        // stores, and the tests expect the reported version to equal the folder's name.
        fs::path folder = root_ / name;
        fs::create_directories(folder / L"EBWebView" / L"x64");
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before any search runs.
        if (with_library) std::ofstream(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";
        return folder;
    }

    // Creates or opens the channel's key in the given hive (32-bit view) and stores the folder as
    // the EBWebView string value. A failed ASSERT_EQ only returns from this helper; the calling
    // test carries on.
    static void point(HKEY root, const wchar_t* channel, const fs::path& folder) {
        std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        std::wstring value = folder.wstring();
        RegSetValueExW(opened, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
    }

    // The per-test folder that every runtime folder is made in; TearDown removes it with
    // everything under it.
    fs::path root_;
};

// With every key and variable cleared by SetUp, the search must come back empty.
TEST_F(RuntimeSearch, FindsNothingWithoutARegisteredRuntime) { EXPECT_FALSE(shell::win32::find_runtime()); }

// A per-user stable entry pointing at a folder that has the library. A registry-found runtime must
// report runtime_type 0, a library path built from the folder, and the folder's name as its
// version.
TEST_F(RuntimeSearch, FindsAPerUserRuntimeWithItsClientLibrary) {
    fs::path folder = runtime(L"138.0.3351.48");
    point(HKEY_CURRENT_USER, kStable, folder);
    auto found = shell::win32::find_runtime();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->client_library, folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    EXPECT_EQ(found->runtime_type, 0);
    EXPECT_EQ(found->version, L"138.0.3351.48");
}

// A per-machine entry is found through the same 32-bit view that point() writes.
TEST_F(RuntimeSearch, FindsAPerMachineRuntimeInThe32BitView) {
    fs::path folder = runtime(L"140.0.1.2");
    point(HKEY_LOCAL_MACHINE, kStable, folder);
    auto found = shell::win32::find_runtime();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, L"140.0.1.2");
}

TEST_F(RuntimeSearch, SkipsTooOldVersionsMissingLibrariesAndOddNames) {
    for (const wchar_t* name : {L"86.0.615.99", L"not-a-version", L"1.2.3"}) {
        point(HKEY_CURRENT_USER, kStable, runtime(name));
        // The name goes through fs::path so that the wide string can be printed on the failure
        // message's narrow stream.
        EXPECT_FALSE(shell::win32::find_runtime()) << fs::path(name).string();
    }
    // A new enough version whose folder lacks the library is still not counted as a runtime.
    point(HKEY_CURRENT_USER, kStable, runtime(L"139.0.0.1", false));
    EXPECT_FALSE(shell::win32::find_runtime());
    // A per-user entry that does not work leaves the per-machine one.
    point(HKEY_LOCAL_MACHINE, kStable, runtime(L"86.0.616.0"));
    auto found = shell::win32::find_runtime();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, L"86.0.616.0");
}

TEST_F(RuntimeSearch, PrefersTheStableChannelUnlessAskedOtherwise) {
    // Both channels are registered per user. By default the stable one wins even though canary's
    // version is higher; setting WEBVIEW2_RELEASE_CHANNEL_PREFERENCE to 1 reverses that order.
    point(HKEY_CURRENT_USER, kStable, runtime(L"138.0.0.1"));
    point(HKEY_CURRENT_USER, kCanary, runtime(L"141.0.0.1"));
    EXPECT_EQ(shell::win32::find_runtime()->version, L"138.0.0.1");
    SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1");
    EXPECT_EQ(shell::win32::find_runtime()->version, L"141.0.0.1");
}

// The folder variable overrides a working registry entry. The result has runtime_type 1 and the
// library under the named folder, whose name here is not a version at all.
TEST_F(RuntimeSearch, TheBrowserFolderVariableNamesAFixedVersionRuntime) {
    point(HKEY_CURRENT_USER, kStable, runtime(L"138.0.0.1"));
    fs::path fixed = runtime(L"fixed");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.c_str());
    auto found = shell::win32::find_runtime();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->runtime_type, 1);
    EXPECT_EQ(found->client_library, fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    // A named folder without a runtime is no runtime: no falling back.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (root_ / L"empty").c_str());
    EXPECT_FALSE(shell::win32::find_runtime());
}

// Calls one of the options' string getters through a member-function pointer, so one helper serves
// all three string properties. When was_null is given, it reports whether the CoString came back
// empty.
std::wstring read(HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*),
                  ICoreWebView2EnvironmentOptions* options, bool* was_null = nullptr) {
    CoString value;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void, and this one returns a wstring.
    EXPECT_EQ((options->*get)(value.put()), S_OK);
    if (was_null) *was_null = value.empty();
    return value.get();
}

// The expected Language is derived from the user's default UI language, converted to a locale
// name, so the test follows whatever locale Wine runs under.
TEST(EnvironmentOptions, CarryTheArgumentsLanguageAndTargetVersion) {
    auto options = shell::win32::make_environment_options();
    ASSERT_TRUE(options);
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, options.get()),
              L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              L"--autoplay-policy=no-user-gesture-required");
    wchar_t expected[32] = {};
    // The returned count includes the terminator, so a result greater than 1 means a non-empty
    // name.
    ASSERT_GT(LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), expected, 32, LOCALE_ALLOW_NEUTRAL_NAMES), 1);
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_Language, options.get()), expected);
    EXPECT_EQ(read(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, options.get()), L"145.0.3800.47");
    // sso starts as TRUE, so reading FALSE proves that the getter wrote it.
    BOOL sso = TRUE;
    EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
    EXPECT_EQ(sso, FALSE);

    // A value put back to null reads as null again; a copy is handed out each time.
    EXPECT_EQ(options->put_Language(nullptr), S_OK);
    bool was_null = false;
    read(&ICoreWebView2EnvironmentOptions::get_Language, options.get(), &was_null);
    EXPECT_TRUE(was_null);
}

// Querying each later options interface must fail with E_NOINTERFACE while IUnknown still answers.
// A caller probing for newer settings therefore sees only the base interface.
TEST(EnvironmentOptions, OfferNoLaterOptionInterfaces) {
    auto options = shell::win32::make_environment_options();
    for (const IID* iid : {&IID_ICoreWebView2EnvironmentOptions2, &IID_ICoreWebView2EnvironmentOptions4,
                           &IID_ICoreWebView2EnvironmentOptions8}) {
        Com<IUnknown> other;
        EXPECT_EQ(options->QueryInterface(*iid, other.put_void()), E_NOINTERFACE);
    }
    Com<IUnknown> same;
    EXPECT_EQ(options->QueryInterface(IID_IUnknown, same.put_void()), S_OK);
}

// A data object that offers either a file list or plain text.
class Dragged final : public shell::win32::ComObject<Dragged, IDataObject> {
public:
    // With this constructor, GetData builds the list from files, with a null after each name and
    // one more after the whole list. Setting text makes the object refuse the file format
    // altogether.
    explicit Dragged(std::vector<std::wstring> files, bool text = false) : files_(std::move(files)), text_(text) {}
    // A list exactly as given, terminators and all.
    explicit Dragged(std::wstring raw) : text_(false), raw_(std::move(raw)), raw_terminated_(true) {}

    // Hands out a fresh, zero-filled, movable global block laid out as DROPFILES: the header, then
    // the wide list directly after it. For files {"C:\a"}, the list is C:\a, null, null, which is
    // 6 wide characters, so 12 bytes follow the header. Header fields not set here stay 0.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        // raw_ is empty for the file-list constructor; for the raw constructor, the list is copied
        // exactly and never given terminators.
        std::wstring list = raw_;
        if (!raw_terminated_) {
            for (const auto& f : files_) list += f + L'\0';
            list += L'\0';
        }
        size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // pFiles is the offset from the block's start to the list, which begins right after the
        // header.
        drop->pFiles = sizeof(DROPFILES);
        // The names are UTF-16.
        drop->fWide = TRUE;
        memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With no release object, whoever receives the medium frees the block.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Only CF_HDROP in global memory is offered, and nothing at all by the text object. GetData
    // runs this check first, so both calls agree on what is available.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (text_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }


private:
    std::vector<std::wstring> files_;
    // Set only through the first constructor's flag; it makes QueryGetData refuse every format.
    bool text_;
    std::wstring raw_;
    // True only for the raw constructor; GetData then uses raw_ as it stands.
    bool raw_terminated_ = false;
};

// Each test gets a drop target bound to a message-only window. Every event the target reports is
// appended to events_ in order.
class DropTarget : public ::testing::Test {
protected:
    void SetUp() override {
        // A message-only window: the tests run without a display.
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 300, 200, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
        // The callback stores a copy of each event, so events_ keeps them after the target's call
        // has returned.
        target_ = shell::win32::make_drop_target(window_, [this](WindowEvent& e) { events_.push_back(e); });
    }
    // The window is destroyed after each test; target_ is released later, when the fixture itself
    // is destroyed.
    void TearDown() override { DestroyWindow(window_); }

    HWND window_ = nullptr;
    Com<IDropTarget> target_;
    std::vector<WindowEvent> events_;
};

TEST_F(DropTarget, ReportsFilesWithTheCopyEffectInClientCoordinates) {
    auto data = Dragged::create(std::vector<std::wstring>{L"C:\\a\\one.txt", L"C:\\b\\zwei \u00e4.png"});
    // The client origin is turned into screen coordinates, because the target receives screen
    // points and must report client ones: origin + (5, 7) has to come back as (5, 7).
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    // COPY and MOVE are both offered, and only COPY must come back. DragOver then offers MOVE
    // alone and still gets COPY, so the target sets the effect rather than masking the offer.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target_->DragEnter(data.get(), MK_LBUTTON, POINTL{origin.x + 5, origin.y + 7}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_MOVE;
    ASSERT_EQ(target_->DragOver(MK_LBUTTON, POINTL{origin.x + 6, origin.y + 8}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    // DragOver receives no data object, so paths are checked only on the enter and drop events.
    ASSERT_EQ(target_->Drop(data.get(), 0, POINTL{origin.x + 9, origin.y + 10}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));

    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[0].kind, WindowEvent::Kind::DragEnter);
    // The second name goes in as UTF-16 with U+00E4 and must come out as UTF-8, where that
    // character is the two bytes C3 A4.
    EXPECT_EQ(events_[0].paths, (std::vector<std::string>{"C:\\a\\one.txt", "C:\\b\\zwei \xc3\xa4.png"}));
    EXPECT_EQ(events_[0].position, (shell::PhysicalPosition{5, 7}));
    EXPECT_EQ(events_[1].kind, WindowEvent::Kind::DragOver);
    EXPECT_EQ(events_[1].position, (shell::PhysicalPosition{6, 8}));
    EXPECT_EQ(events_[2].kind, WindowEvent::Kind::DragDrop);
    EXPECT_EQ(events_[2].paths, events_[0].paths);
    EXPECT_EQ(events_[2].position, (shell::PhysicalPosition{9, 10}));

    // A later drag that leaves reports the leaving.
    ASSERT_EQ(target_->DragEnter(data.get(), MK_LBUTTON, POINTL{origin.x, origin.y}, &effect), S_OK);
    ASSERT_EQ(target_->DragLeave(), S_OK);
    ASSERT_EQ(events_.size(), 5u);
    EXPECT_EQ(events_[4].kind, WindowEvent::Kind::DragLeave);
}

// A text-only object must get DROPEFFECT_NONE at every step and cause no report, even on Drop and
// DragLeave. effect is reset to COPY before each call, so each NONE is the target's own answer.
TEST_F(DropTarget, AnswersAnythingButFilesWithNoEffectAndNoReport) {
    auto text = Dragged::create(std::vector<std::wstring>{}, true);
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragEnter(text.get(), MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragOver(MK_LBUTTON, POINTL{2, 2}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(text.get(), 0, POINTL{2, 2}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    ASSERT_EQ(target_->DragLeave(), S_OK);
    EXPECT_TRUE(events_.empty());

    // An empty file list counts as no files.
    auto none = Dragged::create(std::vector<std::wstring>{});
    ASSERT_EQ(target_->DragEnter(none.get(), MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    EXPECT_TRUE(events_.empty());
}

TEST(DroppedFiles, ReadOnlyWithinTheListTheSourceHandedOver) {
    struct Case {
        std::wstring raw;
        std::vector<std::string> expected;
    };
    // The literals contain embedded nulls, so each length is given explicitly. The first is 19 = 8
    // + 1 + 8 + 1 + 1, the third is 13 = 8 + 1 + 4, and the last, 7, is a single name with no
    // terminator, which yields nothing.
    const Case cases[] = {
        {std::wstring(L"C:\\a.txt\0C:\\b.txt\0\0", 19), {"C:\\a.txt", "C:\\b.txt"}},
        {std::wstring(L"\0", 1), {}},
        // A source that forgets the terminators: the named file is kept, the
        // unterminated rest is not read past the end of the block.
        {std::wstring(L"C:\\a.txt\0C:\\b", 13), {"C:\\a.txt"}},
        {std::wstring(L"C:\\only", 7), {}},
    };
    // dropped_files takes the data object itself, so each case goes through the same GetData block
    // a drop would use.
    for (const auto& c : cases) {
        auto data = Dragged::create(c.raw);
        EXPECT_EQ(shell::win32::dropped_files(data.get()), c.expected);
    }
}

// Quotes keep the spaces inside an argument. Each argument is converted from UTF-16 to UTF-8, and
// the one holding an unpaired surrogate, which has no UTF-8 form, becomes nullopt in place. That
// keeps the later indexes in position.
TEST(Arguments, ConvertEachArgumentAndDropTheNonUnicodeOnes) {
    std::wstring line = L"\"C:\\Program Files\\Tavolin\\tavolin.exe\" --hidden \"caf\u00e9 au lait\" x";
    // This follows x without a space, so x plus the surrogate forms the fourth argument.
    line += wchar_t(0xD800);  // an unpaired surrogate
    line += L" --hidden=1";
    auto args = shell::win32::command_line_arguments(line.c_str());
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "C:\\Program Files\\Tavolin\\tavolin.exe");
    EXPECT_EQ(args[1], "--hidden");
    // U+00E9 becomes the UTF-8 bytes C3 A9.
    EXPECT_EQ(args[2], "caf\xc3\xa9 au lait");
    EXPECT_EQ(args[3], std::nullopt);
    EXPECT_EQ(args[4], "--hidden=1");
}

TEST(KnownFolders, ResolveToExistingFoldersOfTheUser) {
    // Both per-user application data folders must resolve to directories that exist.
    for (const GUID* id : {&FOLDERID_RoamingAppData, &FOLDERID_LocalAppData}) {
        auto folder = shell::win32::known_folder_path(*id);
        ASSERT_TRUE(folder.ok()) << folder.error().message;
        EXPECT_TRUE(fs::is_directory(folder.value().native())) << folder.value().utf8();
    }
    // No folder is registered under this identifier, so an error is required rather than an empty
    // path.
    auto missing = shell::win32::known_folder_path(GUID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_FALSE(missing.ok());
}

// The message must be the fixed prefix followed by the system's text for the HRESULT, with no
// leading space and no trailing newline or space. The code field keeps the HRESULT's value, sign
// included.
TEST(WebViewErrors, CarryTheHresultsDescriptionTrimmed) {
    shell::Error e = shell::win32::webview_error(E_ACCESSDENIED);
    EXPECT_EQ(e.code, int64_t(E_ACCESSDENIED));
    const std::string prefix = "failed to create webview: WebView2 error: ";
    ASSERT_GT(e.message.size(), prefix.size());
    EXPECT_EQ(e.message.substr(0, prefix.size()), prefix);
    EXPECT_NE(e.message.back(), '\n');
    EXPECT_NE(e.message.back(), ' ');
    EXPECT_NE(e.message[prefix.size()], ' ');
}

TEST(NetworkFailure, NetworkStatusesOnlyAndAnAbortWithAnErrorPage) {
    using shell::win32::is_network_failure;
    // By COREWEBVIEW2_WEB_ERROR_STATUS value, 0 to 18, and one added later.
    const int network[] = {1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13};
    // Every status from 0 to 19 is checked. Only the eleven listed count as network failures,
    // whatever the second argument is, except CONNECTION_ABORTED, which counts only when the flag
    // is true. 19 is not listed and must be refused.
    for (int status = 0; status <= 19; ++status) {
        bool expected = std::find(std::begin(network), std::end(network), status) != std::end(network);
        auto s = COREWEBVIEW2_WEB_ERROR_STATUS(status);
        if (status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED) {
            EXPECT_TRUE(is_network_failure(s, true));
            EXPECT_FALSE(is_network_failure(s, false));  // a download
            continue;
        }
        EXPECT_EQ(is_network_failure(s, true), expected) << status;
        EXPECT_EQ(is_network_failure(s, false), expected) << status;
    }
    // The reason is a sentence with the numeric status appended; here the status is 10, which is
    // also in the network list.
    EXPECT_EQ(shell::win32::failure_reason(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET),
              "The connection was reset (WebView2 error status 10)");
}

}  // namespace
