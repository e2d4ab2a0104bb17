// The window-state file through the real (Wine) file system: wide paths and
// the replace-in-one-step of an existing file.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/file.h"
#include "shell/win32/handle.h"
#include "src/services/window_state_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tavolin::services;

std::string read_bytes(const fs::path& p) {
    shell::win32::FileHandle f(
        CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return "<cannot open>";
    std::string out(1 << 16, '\0');
    DWORD got = 0;
    if (!ReadFile(f.get(), out.data(), DWORD(out.size()), &got, nullptr)) return "<cannot read>";
    out.resize(got);
    return out;
}

TEST(WindowStateFileOnWindows, ReplacesAnExistingFileInAFolderWithANonAsciiName) {
    fs::path root = fs::temp_directory_path() / L"Tavolin-\u017Dlu\u0165ou\u010Dk\u00FD \u65E5\u672C";
    fs::remove_all(root);
    fs::path folder = root / L"com.tavolin.desktop";
    fs::path file = folder / L".window-state.json";

    WindowStateCache first{{"main", {1280, 820, 100, 100, 0, 0, false, true, true, false}}};
    ASSERT_TRUE(write_window_state_file(folder, ".window-state.json", first));
    EXPECT_EQ(read_bytes(file), format_window_state(first));

    // Written over the existing file, in one step, with nothing left beside it.
    WindowStateCache second{{"main", {1000, 700, -8, -8, 40, 30, true, false, true, false}},
                            {"\u00E9t\u00E9", {1, 2, 3, 4, 5, 6, false, true, false, true}}};
    ASSERT_TRUE(write_window_state_file(folder, ".window-state.json", second));
    EXPECT_EQ(read_bytes(file), format_window_state(second));
    EXPECT_EQ(read_window_state_file(file), second);
    EXPECT_EQ(GetFileAttributesW((file.native() + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);

    // The temporary file cannot be made: the file keeps its old content.
    ASSERT_TRUE(CreateDirectoryW((file.native() + L".tmp").c_str(), nullptr));
    shell::Status st = shell::replace_file(file, "{}");
    ASSERT_FALSE(st);
    EXPECT_EQ(uint32_t(st.error().code), 0x80070005u);  // access denied, as an HRESULT
    EXPECT_EQ(read_bytes(file), format_window_state(second));

    fs::remove_all(root);
}

}  // namespace
