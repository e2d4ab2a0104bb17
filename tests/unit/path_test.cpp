// Paths as the program joins and splits them, and the file system questions
// it asks, against a real temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/file.h"
#include "shell/path.h"

namespace {

namespace fs = std::filesystem;
using shell::Path;

// Cases are written with "/"; on Windows they are checked with its own separator.
Path native(std::string_view text) {
    Path p = Path::from_utf8(text);
#ifdef _WIN32
    // The native string is copied, edited and used to build a new Path, so only the separators
    // change and the parsed text stays the same.
    std::wstring s = p.native();
    for (auto& c : s)
        if (c == L'/') c = L'\\';
    p = Path(s);
#endif
    return p;
}

TEST(Path, ParentAndNameAsAUserReadsThem) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
    };
    // Trailing and doubled separators are ignored. The root is its own parent and has an empty
    // name. A bare name has an empty parent. The empty path gives an empty parent and an empty
    // name.
    const Case cases[] = {
        {"a/b", "a", "b"},   {"a/b/", "a", "b"}, {"a//b", "a", "b"}, {"/x", "/", "x"},
        {"/", "/", ""},      {"x", "", "x"},     {"", "", ""},       {"/a/b/c.json", "/a/b", "c.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The expected parent goes through native() as well, so on Windows "/" is compared as "\".
        EXPECT_EQ(native(c.path).parent(), native(c.parent));
        EXPECT_EQ(native(c.path).file_name(), c.name);
    }
#ifdef _WIN32
    // A drive root is its own parent and has an empty name, and forward slashes are accepted after
    // a drive letter.
    EXPECT_EQ(Path(L"C:\\x").parent(), Path(L"C:\\"));
    EXPECT_EQ(Path(L"C:\\").parent(), Path(L"C:\\"));
    EXPECT_EQ(Path(L"C:\\").file_name(), "");
    EXPECT_EQ(Path(L"C:/a/b").parent(), Path(L"C:/a"));
#endif
}

TEST(Path, JoinsWithOneSeparatorAndKeepsNonAsciiNames) {
    // Joining onto a path that already ends in a separator adds no second one, and joining onto an
    // empty Path gives just the name.
    EXPECT_EQ(native("a") / "b", native("a/b"));
    EXPECT_EQ(native("a/") / "b", native("a/b"));
    EXPECT_EQ(Path() / "b", native("b"));
    Path file = native("/home/Zoë") / "état.json";
    // Using += extends the last name instead of adding a component, so "état.json" becomes
    // "état.json.tmp" under the same parent, and file_name() returns it as UTF-8.
    file += ".tmp";
    EXPECT_EQ(file.file_name(), "état.json.tmp");
    EXPECT_EQ(file.parent().utf8(), native("/home/Zoë").utf8());
}

TEST(Path, WithinResolvesDotsByTheirTextAlone) {
    struct Case {
        const char* folder;
        const char* base;
        bool within;
    };
    // Dots are reduced in the text and never looked up on disk. "/a/b/../c" becomes "/a/c", which
    // is under "/a", and "/a/b/.." becomes "/a", which is above "/a/b". "/ab" is not under "/a",
    // because whole components are compared. A relative folder, an empty base or a leading ".." is
    // never within.
    const Case cases[] = {
        {"/a/b", "/a/b", true},     {"/a/b/c", "/a/b", true},   {"/a/b/../c", "/a", true},
        {"/a/./b/", "/a/b", true},  {"/a/../..", "/", true},    {"/ab", "/a", false},
        {"/a/b/..", "/a/b", false}, {"a/b", "/a", false},       {"/a", "", false},
        {"../a", "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " in " + c.base);
        EXPECT_EQ(shell::is_within(c.folder, c.base), c.within);
    }
#ifdef _WIN32
    EXPECT_TRUE(shell::is_within("C:\\a\\b", "C:/a"));
    EXPECT_FALSE(shell::is_within("Z:\\a\\b", "/a"));
#endif
}

TEST(Files, FoldersAreMadeAllTheWayAndWhatStandsInTheWayIsNamed) {
    // The folder is named after the run's random seed, and anything already there is removed first
    // so the run starts empty.
    fs::path root = fs::temp_directory_path() /
                    ("tavolin-path-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    Path deep = Path(root) / "a" / "b" / "c";

    ASSERT_TRUE(shell::create_folders(deep));
    EXPECT_TRUE(fs::is_directory(deep.native()));
    EXPECT_TRUE(shell::create_folders(deep));  // already there

    // A regular file stands where a folder must go, so create_folders has to fail with a message
    // and a nonzero code.
    std::ofstream(root / "file") << "x";
    auto blocked = shell::create_folders(Path(root) / "file" / "below");
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().message.empty());
    EXPECT_NE(blocked.error().code, 0);
    EXPECT_TRUE(fs::is_regular_file(root / "file"));  // and it is left as it was

    // Each value_or default is the opposite of the expected answer, so a failed query also fails
    // the expectation.
    EXPECT_EQ(shell::entry_exists(Path(root) / "file").value_or(false), true);
    EXPECT_EQ(shell::entry_exists(deep).value_or(false), true);
    EXPECT_EQ(shell::entry_exists(Path(root) / "absent").value_or(true), false);
    EXPECT_EQ(shell::entry_exists(Path(root) / "absent" / "deeper").value_or(true), false);
#ifndef _WIN32
    // A path through a regular file reads as absent, not as an error. A dangling link counts as an
    // entry even though its target is missing.
    EXPECT_EQ(shell::entry_exists(Path(root) / "file" / "below").value_or(true), false);
    fs::create_symlink(root / "nowhere", root / "dangling");
    EXPECT_EQ(shell::entry_exists(Path(root) / "dangling").value_or(false), true);
#endif
    fs::remove_all(root);
}

}  // namespace
