// The window-state file through the real (Wine) file system: wide paths, the
// replace-in-one-step of an existing file, and entries planted in its way.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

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
    size_t entries = 0;
    for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left beside the file";

    // The temporary file cannot be made (every name drawn is a folder): the
    // file keeps its old content.
    ASSERT_TRUE(CreateDirectoryW((folder / L"taken").c_str(), nullptr));
    shell::Status st = shell::replace_file(file, "{}", [&](const shell::Path&) { return shell::Path(folder / L"taken"); });
    ASSERT_FALSE(st);
    EXPECT_LT(st.error().code, 0) << "an HRESULT";
    EXPECT_EQ(read_bytes(file), format_window_state(second));

    fs::remove_all(root);
}

// What may be planted under the names the files use, as far as Wine models
// it: folders and hard links (and symbolic links, where this Wine makes them).
TEST(WindowStateFileOnWindows, PlantedEntriesAreNeverReadThroughNorWrittenThrough) {
    fs::path root = fs::temp_directory_path() / L"Tavolin-planted";
    fs::remove_all(root);
    fs::path folder = root / L"com.tavolin.desktop";
    fs::path file = folder / L".window-state.json";
    fs::path outside = root / L"elsewhere";
    fs::path victim = outside / L"important.json";
    fs::create_directories(folder);
    fs::create_directories(outside);
    WindowStateCache saved{{"main", {1000, 700, 40, 30, 10, 20, false, true, true, false}}};
    const std::string kept = format_window_state(saved);
    auto put = [](const fs::path& p, const std::string& text) {
        shell::win32::FileHandle f(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD wrote = 0;
        return f && WriteFile(f.get(), text.data(), DWORD(text.size()), &wrote, nullptr);
    };
    ASSERT_TRUE(put(victim, kept));

    // A folder at the file's name: no saved state, and the save fails without
    // touching it.
    ASSERT_TRUE(CreateDirectoryW(file.c_str(), nullptr));
    ASSERT_TRUE(put(file / L"keep", "kept"));
    EXPECT_FALSE(read_window_state_file(file));
    EXPECT_FALSE(write_window_state_file(folder, ".window-state.json", {}));
    EXPECT_EQ(read_bytes(file / L"keep"), "kept");
    fs::remove_all(file);

    // A hard link to a file elsewhere at the file's name: replaced, the other
    // file unchanged.
    ASSERT_TRUE(CreateHardLinkW(file.c_str(), victim.c_str(), nullptr));
    ASSERT_TRUE(write_window_state_file(folder, ".window-state.json", {}));
    EXPECT_EQ(read_bytes(file), "{}");
    EXPECT_EQ(read_bytes(victim), kept);

    // Hard links, a folder and a symbolic link under the temporary names
    // drawn: each is passed over, none is written through.
    fs::path other = outside / L"other.txt";
    ASSERT_TRUE(put(other, "other"));
    ASSERT_TRUE(CreateHardLinkW((folder / L"planted-victim").c_str(), victim.c_str(), nullptr));
    ASSERT_TRUE(CreateHardLinkW((folder / L"planted-other").c_str(), other.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder / L"planted-folder").c_str(), nullptr));
    std::vector<std::wstring> names{L"planted-victim", L"planted-other", L"planted-folder"};
    // Creating symbolic links needs a privilege a user lacks on Windows; Wine
    // may not make them at all.
    if (CreateSymbolicLinkW((folder / L"planted-link").c_str(), other.c_str(), 0)) names.push_back(L"planted-link");
    size_t drawn = 0;
    auto draw = [&](const shell::Path& p) {
        return drawn < names.size() ? shell::Path(folder / names[drawn++]) : shell::temporary_name(p);
    };
    ASSERT_TRUE(shell::replace_file(file, "new", draw));
    EXPECT_EQ(drawn, names.size());
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_EQ(read_bytes(victim), kept);
    EXPECT_EQ(read_bytes(other), "other");
    EXPECT_EQ(read_bytes(folder / L"planted-victim"), kept);

    // A symbolic link to a state file elsewhere at the file's name: not read
    // through, and replaced by the save.
    DeleteFileW(file.c_str());
    if (CreateSymbolicLinkW(file.c_str(), victim.c_str(), 0)) {
        EXPECT_FALSE(read_window_state_file(file));
        ASSERT_TRUE(write_window_state_file(folder, ".window-state.json", {}));
        EXPECT_EQ(read_bytes(file), "{}");
        EXPECT_FALSE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(read_bytes(victim), kept);
    }

    fs::remove_all(root);
}

}  // namespace
