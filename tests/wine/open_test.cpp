// Handing targets to the shell: which shell call gets which fields, seen
// through recording stand-ins for ShellExecuteExW and
// SHOpenFolderAndSelectItems (the real ones would launch programs).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/utf.h"
#include "shell/win32/open.h"

namespace {

namespace fs = std::filesystem;

// Null pointers come back as the literal "<null>", so a field left unset can be told from one set
// to an empty string: lpVerb == nullptr records L"<null>", while L"" records an empty string.
std::wstring text(LPCWSTR s) { return s ? std::wstring(s) : L"<null>"; }

// One ShellExecuteExW call as record_execute saw it. Each string field is copied into a
// std::wstring, so it stays valid after the caller's buffers are gone.
struct Executed {
    DWORD size, mask;
    HWND window;
    std::wstring verb, file, parameters, directory, klass;
    int show;
};
// One folder-view call: the folder's file-system path, the item count, whether the single item is
// the very pointer passed as the folder, and the flags.
struct Folder {
    std::wstring path;
    UINT count;
    bool same_item;
    DWORD flags;
};

// These are shared by the recording functions and the tests. SetUp empties them before each test,
// and loops clear executed between rounds so each round checks exactly one call.
std::vector<Executed> executed;
std::vector<Folder> folders;
// This is what record_execute returns. When it is FALSE, execute_error also becomes the thread's
// last error, which is where the reported error code in ReportsTheShellsFailure comes from.
BOOL execute_answer = TRUE;
DWORD execute_error = 0;
HRESULT folder_answer = S_OK;

BOOL WINAPI record_execute(SHELLEXECUTEINFOW* info) {
    executed.push_back({info->cbSize, info->fMask, info->hwnd, text(info->lpVerb), text(info->lpFile),
                        text(info->lpParameters), text(info->lpDirectory), text(info->lpClass), info->nShow});
    if (!execute_answer) SetLastError(execute_error);
    return execute_answer;
}

// items[0] is read only when count is 1, so a zero count never touches the array.
HRESULT WINAPI record_folder(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD flags) {
    // The buffer is zero-filled, so the recorded path is empty rather than indeterminate if the
    // conversion writes nothing.
    wchar_t path[MAX_PATH] = {};
    SHGetPathFromIDListW(folder, path);
    folders.push_back({path, count, count == 1 && items[0] == folder, flags});
    return folder_answer;
}

class SystemOpen : public ::testing::Test {
protected:
    // Resets the shared records and answers and routes calls to the recorders, so no program is
    // launched. It also builds a per-process temporary tree holding a folder whose name has a
    // space and an empty file.
    void SetUp() override {
        executed.clear();
        folders.clear();
        execute_answer = TRUE;
        folder_answer = S_OK;
        calls.execute = record_execute;
        calls.open_folder = record_folder;
        root = fs::temp_directory_path() / ("tavolin-open-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root / "some folder");
        // CREATE_ALWAYS creates or truncates the file; the handle is closed at once because only
        // the file's existence matters.
        CloseHandle(CreateFileW((root / "file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // With no program the target goes to its default handler; with one, that program is launched.
    shell::Status open(const std::string& target, std::optional<std::string> program = std::nullopt) {
        return shell::win32::system_open_with(calls, target, program);
    }

    shell::win32::ShellCalls calls;
    fs::path root;
};

TEST_F(SystemOpen, HandsAddressesToTheDefaultHandlerUnchanged) {
    // Spaces, quotes, an ampersand and non-ASCII text must all reach lpFile exactly as to_wide
    // gives them, with no escaping or added quoting.
    for (std::string url : {"https://example.com/a b?q=1&r=\"x\"", "mailto:someone@example.com", "tel:+39 06 1234",
                            "https://example.com/\xC3\xA8"}) {
        executed.clear();
        ASSERT_TRUE(open(url).ok()) << url;
        ASSERT_EQ(executed.size(), 1u);
        const Executed& e = executed[0];
        EXPECT_EQ(e.size, 112u);
        EXPECT_EQ(e.mask, 0u);
        EXPECT_EQ(e.window, nullptr);
        // "<null>" rather than an empty string means verb, parameters, directory and class are
        // left unset.
        EXPECT_EQ(e.verb, L"<null>");
        EXPECT_EQ(e.file, shell::to_wide(url));
        EXPECT_EQ(e.parameters, L"<null>");
        EXPECT_EQ(e.directory, L"<null>");
        EXPECT_EQ(e.klass, L"<null>");
        EXPECT_EQ(e.show, SW_SHOWNORMAL);
    }
    EXPECT_TRUE(folders.empty());
}

TEST_F(SystemOpen, GivesTheTargetToANamedProgramAsItsParametersUnquoted) {
    // The path contains a space but must arrive as the parameters without added quotes.
    ASSERT_TRUE(open("C:\\a b\\c.txt", "notepad.exe").ok());
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].file, L"notepad.exe");
    EXPECT_EQ(executed[0].parameters, L"C:\\a b\\c.txt");
    EXPECT_EQ(executed[0].verb, L"<null>");
    EXPECT_EQ(executed[0].mask, 0u);
    EXPECT_EQ(executed[0].show, SW_SHOWNORMAL);
    // Even when the target is a folder: the program was asked for.
    executed.clear();
    ASSERT_TRUE(open((root / "some folder").string(), "explorer.exe").ok());
    EXPECT_EQ(executed.size(), 1u);
    EXPECT_TRUE(folders.empty());
}

TEST_F(SystemOpen, ShowsAFolderInTheFileManagerByItsFullPath) {
    fs::path previous = fs::current_path();
    // The working directory changes so that "some folder" is relative. It is restored before any
    // assertion, because a failing ASSERT returns early and would otherwise leave it changed.
    fs::current_path(root);
    shell::Status relative = open("some folder");
    fs::current_path(previous);
    ASSERT_TRUE(relative.ok()) << relative.error().message;
    ASSERT_TRUE(open((root / "some folder").string()).ok());

    ASSERT_EQ(folders.size(), 2u);
    for (const Folder& f : folders) {
        // fs::equivalent compares the files themselves, so spelling differences between two paths
        // to the same folder do not fail the check.
        EXPECT_TRUE(fs::equivalent(f.path, root / "some folder")) << shell::from_wide(f.path);
        EXPECT_TRUE(fs::path(f.path).is_absolute());
        EXPECT_EQ(f.count, 1u);
        EXPECT_TRUE(f.same_item);
        EXPECT_EQ(f.flags, 0u);
    }
    // The folder view succeeded, so no ShellExecuteExW call follows it.
    EXPECT_TRUE(executed.empty());
}

TEST_F(SystemOpen, FallsBackToExploringTheFolderWhenTheFolderViewFails) {
    // A failing folder view forces the fallback. The view is still tried once before it, as the
    // count of 1 below shows.
    folder_answer = E_FAIL;
    std::string folder = (root / "some folder").string();
    ASSERT_TRUE(open(folder).ok());
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].verb, L"explore");
    EXPECT_EQ(executed[0].klass, L"folder");
    EXPECT_EQ(executed[0].mask, DWORD(SEE_MASK_CLASSNAME));  // or the class would be ignored
    EXPECT_EQ(executed[0].file, shell::to_wide(folder));
    EXPECT_EQ(executed[0].show, SW_SHOWNORMAL);
}

TEST_F(SystemOpen, OpensFilesAndMissingPathsWithTheirHandler) {
    // A missing folder is not a folder on disk, so it goes to the handler like a file would.
    for (fs::path target : {root / "file.txt", root / "missing folder"}) {
        executed.clear();
        ASSERT_TRUE(open(target.string()).ok());
        ASSERT_EQ(executed.size(), 1u);
        EXPECT_EQ(executed[0].file, target.wstring());
        EXPECT_EQ(executed[0].verb, L"<null>");
    }
    EXPECT_TRUE(folders.empty());
}

TEST_F(SystemOpen, ReportsTheShellsFailureWithItsWindowsErrorCode) {
    execute_answer = FALSE;
    execute_error = ERROR_NO_ASSOCIATION;
    shell::Status st = open("nohandler-scheme:x");
    ASSERT_FALSE(st.ok());
    // 0x80070000 plus the Win32 error number is the HRESULT_FROM_WIN32 form. Casting through
    // int32_t makes it negative before it widens to int64_t, which is how the status stores it.
    EXPECT_EQ(st.error().code, int64_t(int32_t(0x80070000u + ERROR_NO_ASSOCIATION)));
    EXPECT_FALSE(st.error().message.empty());
    EXPECT_EQ(st.error().message.find("error 0x"), std::string::npos) << st.error().message;  // the system's text
    EXPECT_EQ(executed.size(), 1u);  // no retry
}

TEST_F(SystemOpen, RefusesTextsWithAnEmbeddedNul) {
    // The explicit length of 25 (20 characters, the NUL, then "evil") keeps the NUL and what
    // follows it. The const char* constructor would stop at the NUL.
    shell::Status st = open(std::string("https://example.com/\0evil", 25));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, int64_t(E_INVALIDARG));
    // The text is refused before any shell call is made.
    EXPECT_TRUE(executed.empty());
}

}  // namespace

namespace {

// The real ShellExecuteExW, for a scheme nothing handles. With a display the
// shell would put up its "no program" dialog and wait, so this runs without.
TEST(SystemOpenHeadless, FailsWithTheLastWindowsErrorWhenNothingHandlesTheScheme) {
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0)) GTEST_SKIP() << "a display would show the shell's dialog";
    shell::Status st = shell::system_open("tavolin-nohandler:x", std::nullopt);
    ASSERT_FALSE(st.ok());
    // Only the upper 16 bits are fixed, as the HRESULT_FROM_WIN32 prefix. The low 16 bits hold
    // whichever Win32 error the system chose, and that must not be zero.
    EXPECT_EQ(st.error().code & 0xFFFF0000, int64_t(int32_t(0x80070000u)) & 0xFFFF0000);
    EXPECT_NE(st.error().code & 0xFFFF, 0);
    EXPECT_FALSE(st.error().message.empty());
}

}  // namespace
