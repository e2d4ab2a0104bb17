// Single instance with real processes: this test program starts itself again
// as a later copy, which finds the relay window, hands over its directory and
// arguments and ends with 0 before its next service starts. Raw WM_COPYDATA
// messages exercise the window procedure directly. Windows need Wine's
// desktop, hence the suite's name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/utf.h"
#include "shell/win32/handle.h"
#include "src/services/services.h"
#include "src/services/single_instance.h"
#include "tests/support/bare_app.h"

namespace {

namespace relay = tavolin::services::relay;
using shell::to_wide;

// This marker in argument 1 makes the initializer below take the later-copy path instead of
// running tests.
constexpr const char16_t* kLaterCopy = u"--relay-later-copy";
// It is kept distinct from 0, from the builder results 4 and 5, and from the harness codes, so a
// later copy that went on past single instance shows up in its exit code.
constexpr int kWentOn = 3;  // the later copy's next service ran

// A service that ends the process if it ever runs: a later copy must have
// ended before it.
class WentOn : public shell::Service {
public:
    std::string_view name() const override { return "went-on"; }
    // Never returns: ExitProcess ends the later copy the moment startup reaches this service.
    shell::Status init(shell::AppHandle&) override { ExitProcess(kWentOn); }
};

// When started as a later copy (argument 1 is the marker, argument 2 the
// identifier), run the real service and nothing else.
[[maybe_unused]] const bool later_copy = [] {
    // This runs during the file's static initialization, before the test runner's main, so a later
    // copy ends here without running any test.
    const wchar_t* line = GetCommandLineW();
    auto args = relay::split_command_line(std::u16string_view(reinterpret_cast<const char16_t*>(line), wcslen(line)));
    // A later copy needs the program name, the marker and the identifier; anything shorter is the
    // normal test process.
    if (args.size() < 3 || args[1] != kLaterCopy) return false;
    shell::Builder builder;
    // The callback does nothing because a later copy only sends. WentOn follows so that any
    // startup allowed to continue exits with kWentOn.
    builder.add_service(tavolin::services::single_instance([](shell::AppHandle&, std::vector<std::string>, std::string) {}))
        .add_service(std::make_unique<WentOn>());
    auto app = builder.build(bare::context(shell::utf16_to_utf8(args[2]), "Tavolin"),
                             std::make_unique<bare::Backend>());
    // Reaching this line means neither service ended the process, whether or not build succeeded.
    ExitProcess(app.ok() ? 4 : 5);  // neither should happen
}();

struct Received {
    int calls = 0;
    std::vector<std::string> args;
    std::string cwd;
};

// The process ID keeps the mutex and window names of separate runs from colliding.
std::string unique_identifier(const char* what) {
    return std::string("com.tavolin.test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

std::wstring exe_path() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // n is the number of characters written, so the string is built without the terminator.
    return std::wstring(buffer, n);
}

// Starts this program as a later copy in folder and pumps this thread's
// messages until it ends; its exit code.
DWORD run_later_copy(const std::wstring& command_line, const std::wstring& folder) {
    // The command line is copied because CreateProcessW requires a writable buffer and may modify
    // it.
    std::wstring line = command_line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // An empty folder passes nullptr, so the child inherits this process's working directory.
    if (!CreateProcessW(exe_path().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return DWORD(-1);
    // The wrappers close both handles on every return path, including the timeout.
    shell::win32::Handle process(pi.hProcess), thread(pi.hThread);
    DWORD start = GetTickCount();
    for (;;) {
        // The relay window belongs to this thread, so the later copy's hand-over is handled only
        // while this loop pumps messages. A plain wait on the process would leave that hand-over
        // undelivered.
        DWORD wait = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 30000, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // The 30-second limit is overall, not per wait. Its result, DWORD(-2), differs from
        // DWORD(-1), which means the copy could not be launched.
        if (GetTickCount() - start > 30000) {
            TerminateProcess(pi.hProcess, 99);
            return DWORD(-2);
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
}

class RelayOnDesktop : public ::testing::Test {
protected:
    // Builds an app whose single-instance callback records each hand-over in received_, then looks
    // up the relay window by the names relay::names derives. window_ stays null if no window was
    // found.
    void start(const std::string& identifier) {
        identifier_ = identifier;
        shell::Builder builder;
        builder.add_service(tavolin::services::single_instance(
            [this](shell::AppHandle&, std::vector<std::string> args, std::string cwd) {
                ++received_.calls;
                received_.args = std::move(args);
                received_.cwd = std::move(cwd);
            }));
        auto built = builder.build(bare::context(identifier, "Tavolin"), std::make_unique<bare::Backend>());
        ASSERT_TRUE(built.ok()) << built.error().message;
        app_ = std::move(built.value());
        // As the event loop does once it runs: hand-overs are answered from here on.
        app_->ready();
        auto n = relay::names(identifier);
        window_ = FindWindowW(to_wide(n.window_class).c_str(), to_wide(n.window_name).c_str());
    }
    void TearDown() override {
        // Runs only if start built an app. OrderlyExit calls on_exit itself and then resets app_,
        // so it is not repeated here.
        if (app_) app_->handle().service("single-instance")->on_exit(app_->handle());
    }

    LRESULT send(ULONG_PTR code, const void* data, DWORD size) {
        // dwData carries the code, cbData the size and lpData the bytes. SendMessageW returns the
        // window procedure's answer synchronously.
        COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
        return SendMessageW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }

    std::string identifier_;
    std::unique_ptr<shell::App> app_;
    HWND window_ = nullptr;
    Received received_;
};

TEST_F(RelayOnDesktop, RelayWindowIsTheInvisibleTopLevelWindowOfItsTable) {
    start(unique_identifier("window"));
    ASSERT_NE(window_, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(window_, nullptr), GetCurrentThreadId());
    // Every bit of the mask must be set; other extended-style bits are not checked.
    EXPECT_EQ(GetWindowLongPtrW(window_, GWL_EXSTYLE) & 0x080800A0, 0x080800A0);
    // Windows adds WS_CLIPSIBLINGS to every top-level window by itself.
    EXPECT_EQ(DWORD(GetWindowLongPtrW(window_, GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS), 0x90000000u);
    EXPECT_EQ(GetParent(window_), nullptr);
    EXPECT_EQ(GetWindow(window_, GW_OWNER), nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class is registered in this module under the identifier plus "-sic".
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), to_wide(identifier_ + "-sic").c_str(), &wc));
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hCursor, nullptr);
    EXPECT_EQ(wc.hbrBackground, nullptr);
}

TEST_F(RelayOnDesktop, LaterCopyHandsOverItsDirectoryAndArgumentsAndEndsWithZero) {
    start(unique_identifier("handover"));
    ASSERT_NE(window_, nullptr);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A space and non-ASCII letters in the folder name check that the directory survives the
    // hand-over as UTF-8.
    std::wstring folder = std::wstring(temp) + L"tavolin relay \u00E9t\u00E9";
    CreateDirectoryW(folder.c_str(), nullptr);

    std::wstring exe = exe_path();
    // The arguments cover a quoted space, a pipe, an empty quoted argument, non-ASCII, escaped
    // quotes and a trailing backslash.
    std::wstring line = L"\"" + exe + L"\" --relay-later-copy " + to_wide(identifier_) +
                        L" \"a b\" x|y \"\" \u00FCnic\u00F6de\u2713 \"say \\\"hi\\\"\" C:\\dir\\ --hidden";
    // Exit 0, not kWentOn, means the copy handed over and ended before its next service ran.
    EXPECT_EQ(run_later_copy(line, folder), 0u);
    ASSERT_EQ(received_.calls, 1);
    EXPECT_EQ(received_.cwd, shell::from_wide(folder));
    // The list starts with the program path and the marker. \" becomes a quote, and "C:\\dir\\"
    // keeps its trailing backslash because no quote follows it.
    EXPECT_EQ(received_.args,
              (std::vector<std::string>{shell::from_wide(exe), "--relay-later-copy", identifier_, "a b", "x|y", "",
                                        "\xC3\xBCnic\xC3\xB6" "de\xE2\x9C\x93", "say \"hi\"", "C:\\dir\\", "--hidden"}));
    RemoveDirectoryW(folder.c_str());
}

TEST_F(RelayOnDesktop, LaterCopyWithoutARelayWindowGivesUpAndEndsWithZero) {
    // Claimed by a copy that never gets as far as its window.
    std::string identifier = unique_identifier("nowindow");
    // The mutex is created already owned under the identifier plus "-sim", so a later copy finds
    // the instance taken but no relay window for it.
    shell::win32::Handle mutex(CreateMutexW(nullptr, TRUE, to_wide(identifier + "-sim").c_str()));
    ASSERT_TRUE(mutex);
    start(unique_identifier("bystander"));  // a relay under another name must not be used
    std::wstring line = L"\"" + exe_path() + L"\" --relay-later-copy " + to_wide(identifier);
    // Exit 0 with no calls means the copy gave up instead of going on or handing over to the
    // bystander.
    EXPECT_EQ(run_later_copy(line, L""), 0u);
    EXPECT_EQ(received_.calls, 0);
}

TEST_F(RelayOnDesktop, WindowProcedureDecodesBothCodesAndAnswersOne) {
    using namespace std::string_literals;
    start(unique_identifier("raw"));
    ASSERT_NE(window_, nullptr);

    // The s literal keeps the embedded NUL. Code 1542 splits on '|' and stops at the first NUL, so
    // "ignored|x" is dropped.
    std::string bar = "C:\\w|a|b\0ignored|x"s;
    EXPECT_EQ(send(1542, bar.data(), DWORD(bar.size())), 1);
    EXPECT_EQ(received_.cwd, "C:\\w");
    EXPECT_EQ(received_.args, (std::vector<std::string>{"a", "b"}));

    std::string whole = "C:\\only";
    // Code 1543 splits on NUL; a single field gives the directory and no arguments.
    EXPECT_EQ(send(1543, whole.data(), DWORD(whole.size())), 1);
    EXPECT_EQ(received_.cwd, "C:\\only");
    EXPECT_TRUE(received_.args.empty());

    // The trailing NUL ends an empty last field: "C:\\w", "a", "" gives the arguments {"a", ""}.
    std::string trailing = "C:\\w\0a\0"s;
    EXPECT_EQ(send(1543, trailing.data(), DWORD(trailing.size())), 1);
    EXPECT_EQ(received_.args, (std::vector<std::string>{"a", ""}));

    // Each bad UTF-8 sequence becomes U+FFFD (EF BF BD): the lone 0xFF in the directory and the
    // truncated 0xC3 in the argument.
    std::string invalid = "\xFF\0\xC3"s;
    EXPECT_EQ(send(1543, invalid.data(), DWORD(invalid.size())), 1);
    EXPECT_EQ(received_.cwd, "\xEF\xBF\xBD");
    EXPECT_EQ(received_.args, std::vector<std::string>{"\xEF\xBF\xBD"});

    // Null data with a nonzero size is decoded as empty but still counts as a hand-over, making
    // five so far.
    EXPECT_EQ(send(1543, nullptr, 12), 1);
    EXPECT_EQ(received_.cwd, "");
    EXPECT_TRUE(received_.args.empty());
    EXPECT_EQ(received_.calls, 5);

    // Other codes are answered with 1 but never reach the callback.
    EXPECT_EQ(send(1544, whole.data(), DWORD(whole.size())), 1);
    EXPECT_EQ(send(0, nullptr, 0), 1);
    EXPECT_EQ(received_.calls, 5);
}

TEST_F(RelayOnDesktop, OrderlyExitReleasesTheLockAndTheWindow) {
    start(unique_identifier("release"));
    ASSERT_NE(window_, nullptr);
    std::wstring mutex_name = to_wide(identifier_ + "-sim");
    {
        // Opening the mutex by name reports ERROR_ALREADY_EXISTS while the app holds it. The scope
        // closes this probe, so it cannot keep the mutex alive for the check below.
        shell::win32::Handle probe(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    }
    app_->handle().service("single-instance")->on_exit(app_->handle());
    // Resetting app_ here keeps TearDown from calling on_exit a second time.
    app_.reset();
    EXPECT_FALSE(IsWindow(window_));
    shell::win32::Handle probe(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    // With the app's handle gone, the name is free again and this create makes a new mutex.
    EXPECT_NE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
}

}  // namespace
