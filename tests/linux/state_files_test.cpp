// The window-state file, the launch marker, the login entry and the log
// against what may be planted under their names: FIFOs, folders, devices, links to
// elsewhere, and links under the names of the temporary files. The app
// starts (no read blocks), and nothing outside its folder ever changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/file.h"
#include "shell/log.h"
#include "src/program.h"
#include "src/services/autostart.h"
#include "src/services/window_state.h"
#include "tests/support/bare_app.h"
#include "tests/unit/temp_files.h"

namespace {

namespace fs = std::filesystem;
using tavolin::services::WindowState;
using tavolin::services::WindowStateCache;
using tavolin::services::format_window_state;

const WindowStateCache kSaved{{"main", {1000, 700, 40, 30, 10, 20, false, true, true, false}}};

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Everything below root as it stands: kind, content or link target, inode.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " ";
        if (e.is_symlink()) what += "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) what += read_file(e.path());
        out[e.path().string()] = what;
    }
    return out;
}

// A roaming folder of our choosing.
class FolderBackend : public bare::Backend {
public:
    explicit FolderBackend(fs::path roaming) : roaming_(std::move(roaming)) {}
    shell::Result<shell::Path> known_folder(shell::Folder) override { return shell::Path(roaming_); }

private:
    fs::path roaming_;
};

struct Planted : ::testing::Test {
    fs::path root = [] {
        char templ[] = "/tmp/tavolin-planted-XXXXXX";
        return fs::path(mkdtemp(templ));
    }();
    fs::path roaming = root / "config";
    fs::path folder = roaming / "com.tavolin.desktop";
    fs::path state = folder / ".window-state.json";
    // What must never change: a file holding a state of its own, and a
    // folder of the user's.
    fs::path outside = root / "elsewhere";
    fs::path victim = outside / "important.json";

    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(outside);
        write_file(victim, format_window_state(kSaved));
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<shell::App> app(std::unique_ptr<shell::Service> service) {
        shell::Builder builder;
        if (service) builder.add_service(std::move(service));
        auto built = builder.build(bare::context("com.tavolin.desktop", "Tavolin"), std::make_unique<FolderBackend>(roaming));
        EXPECT_TRUE(built.ok());
        return built.ok() ? std::move(built.value()) : nullptr;
    }
};

TEST_F(Planted, WhatStandsAtTheStateFileIsNeverReadThroughAndOnlyEverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool saved;  // the save replaces it
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
        {"a folder with a file in it",
         [](const fs::path& p) {
             fs::create_directory(p);
             write_file(p / "keep", "kept");
         },
         false},
        {"a link to a state file elsewhere", [this](const fs::path& p) { fs::create_symlink(victim, p); }, true},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
        {"a link to a FIFO elsewhere",
         [this](const fs::path& p) {
             ASSERT_EQ(mkfifo((outside / "pipe").c_str(), 0600), 0);
             fs::create_symlink(outside / "pipe", p);
         },
         true},
        {"a dangling link", [this](const fs::path& p) { fs::create_symlink(outside / "new.json", p); }, true},
        {"a hard link to a file elsewhere", [this](const fs::path& p) { fs::create_hard_link(victim, p); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove(outside / "pipe");
        c.plant(state);
        auto before = snapshot(outside);

        auto service = tavolin::services::window_state({});
        auto* ws = static_cast<WindowState*>(service.get());
        // Loading happens while the app is built; a blocked open would hang here.
        auto started = std::async(std::launch::async, [&] { return app(std::move(service)); });
        if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer lets the blocked open go, so that the test can end.
            close(open(state.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the start blocked";
        }
        auto a = started.get();
        ASSERT_TRUE(a);
        // A hard link is a regular file and is read; anything else is no saved state.
        bool hard = std::string(c.what).find("hard") != std::string::npos;
        EXPECT_EQ(ws->record("main").has_value(), hard);

        shell::Status saved = ws->save(a->handle(), tavolin::services::kStateAll);
        EXPECT_EQ(saved.ok(), c.saved) << (saved.ok() ? "" : saved.error().message);
        if (c.saved) {
            EXPECT_FALSE(fs::is_symlink(state));
            EXPECT_TRUE(fs::is_regular_file(state));
            EXPECT_EQ(read_file(state), hard ? format_window_state(kSaved) : "{}");
        }
        EXPECT_EQ(snapshot(outside), before) << "something outside the app's folder changed";
        // No temporary file is left behind either way.
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST_F(Planted, LinksAtTheTemporaryNamesAreNeverWrittenThrough) {
    fs::path other = outside / "other.txt";
    write_file(other, "other");
    // The name a writer once used, and the exact names this one draws.
    fs::create_symlink(victim, folder / ".window-state.json.tmp");
    fs::create_hard_link(other, folder / "planted-hard");
    fs::create_symlink(other, folder / "planted-soft");
    fs::create_symlink(outside / "dangling", folder / "planted-dangling");
    fs::create_directory(folder / "planted-folder");
    const std::vector<std::string> names{"planted-hard", "planted-soft", "planted-dangling", "planted-folder"};
    auto before = snapshot(outside);
    auto before_folder = snapshot(folder);

    size_t drawn = 0;
    auto draw = [&](const shell::Path& p) -> shell::Path {
        if (drawn < names.size()) return shell::Path(folder / names[drawn++]);
        return shell::temporary_name(p);
    };
    ASSERT_TRUE(shell::replace_file(state, "{}", draw));
    EXPECT_EQ(drawn, names.size());
    EXPECT_EQ(read_file(state), "{}");
    EXPECT_EQ(snapshot(outside), before);
    auto after_folder = snapshot(folder);
    after_folder.erase(state.string());
    EXPECT_EQ(after_folder, before_folder) << "a planted entry was touched, or a temporary file was left";

    // Nothing but planted names: the write fails and changes nothing.
    auto stuck = [&](const shell::Path&) { return shell::Path(folder / "planted-soft"); };
    EXPECT_FALSE(shell::replace_file(state, "changed", stuck));
    EXPECT_EQ(read_file(state), "{}");
    EXPECT_EQ(snapshot(outside), before);

    // Through the service with its own names.
    auto service = tavolin::services::window_state({});
    auto* ws = static_cast<WindowState*>(service.get());
    auto a = app(std::move(service));
    ASSERT_TRUE(a);
    ASSERT_TRUE(ws->save(a->handle(), tavolin::services::kStateAll));
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_TRUE(fs::is_symlink(folder / ".window-state.json.tmp"));
}

TEST_F(Planted, TheLaunchMarkerAndTheLoginEntryAreNeverOpenedThroughWhatIsPlanted) {
    // Any entry at the marker's name counts as "launched before": nothing is
    // opened and nothing written, a FIFO or a link to elsewhere alike.
    auto a = app(nullptr);
    ASSERT_TRUE(a);
    for (bool fifo : {true, false}) {
        fs::remove(folder / ".launched");
        if (fifo) ASSERT_EQ(mkfifo((folder / ".launched").c_str(), 0600), 0);
        else fs::create_symlink(outside / "marker", folder / ".launched");
        auto before = snapshot(root);
        auto done = std::async(std::launch::async, [&] { tavolin::first_run(a->handle()); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the first run blocked";
        EXPECT_EQ(snapshot(root), before);
    }

    // A FIFO as the login entry: the tray's question gets an error at once
    // (the item starts unchecked), not a hang.
    fs::path autostart = root / "autostart";
    fs::create_directories(autostart);
    ASSERT_EQ(mkfifo((autostart / "Tavolin.desktop").c_str(), 0600), 0);
    auto answered = std::async(std::launch::async, [&] {
        return tavolin::services::xdg::is_enabled(shell::Path(autostart), "Tavolin");
    });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the read blocked";
    EXPECT_FALSE(answered.get().ok());
}

TEST_F(Planted, TheLogIsNeverWrittenThroughWhatIsPlantedAndNeverWaitsOnIt) {
    // At the log's name: the log stops for the run, writing nowhere.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> at_log{
        {"a symbolic link", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(outside / "made", p); }},
        {"a hard link", [&](const fs::path& p) { fs::create_hard_link(victim, p); }},
        {"a FIFO", [&](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [&](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& [what, plant] : at_log) {
        SCOPED_TRACE(what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        plant(folder / "tavolin.log");
        auto before = snapshot(root);
        {
            shell::Log log(shell::Log::Options{});
            log.start(shell::Path(folder));
            log.add("a line");
            EXPECT_TRUE(log.flush(std::chrono::seconds(10))) << "the log waited on what stands there";
        }
        EXPECT_EQ(snapshot(root), before);
    }

    // At the previous file's name: rotation replaces the link itself.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::create_symlink(victim, folder / "tavolin.log.1");
    auto before = snapshot(outside);
    {
        shell::Log::Options small;
        small.file_limit = 200;
        shell::Log log(small);
        log.start(shell::Path(folder));
        for (int i = 0; i < 5; ++i) log.add("a line long enough that two of them fill the file");
        ASSERT_TRUE(log.flush(std::chrono::seconds(10)));
    }
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_FALSE(fs::is_symlink(folder / "tavolin.log.1"));
    EXPECT_TRUE(fs::is_regular_file(folder / "tavolin.log.1"));
}

}  // namespace
