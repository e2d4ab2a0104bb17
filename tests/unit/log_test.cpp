// The user's log: what a line may show, the bound on its files, and lines
// from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/log.h"
#include "tests/unit/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What a line says, without its time stamps; empty when it has none.
const std::regex kStamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \+\d+\.\d{3}s (.*))");
std::string said(const std::string& line) {
    std::smatch m;
    return std::regex_match(line, m, kStamped) ? m[1].str() : std::string();
}

shell::Log::Options options(std::string home = "/home/alice") {
    shell::Log::Options o;
    o.home = std::move(home);
    return o;
}

TEST(LogAddress, ShowsSchemeAndHostAtMost) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://app.tavolin.com/", "https://app.tavolin.com"},
        {"https://alice:secret@app.tavolin.com:8443/inbox/42?token=abc#draft", "https://app.tavolin.com"},
        {"HTTP://Example.ORG/Some/Path", "http://example.org"},
        {"https://[::1]:8080/x", "https://[::1]"},
        {"mailto:someone@example.org?subject=Salary", "mailto:"},
        {"file:///home/alice/secret.pdf", "file:"},
        {"file://server/share/secret.pdf", "file://server"},
        {"data:text/html,<b>hello</b>", "data:"},
        {"about:blank", "about:"},
        {"blob:https://app.tavolin.com/8d1e", "blob:"},
        {"not an address at all", "(not an address)"},
        {"", "(not an address)"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(shell::log_address(url), shown) << url;
}

TEST(LogText, HidesAddressesTheHomeFolderAndControlCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        // An error text that quotes an address keeps its sentence.
        {"cannot open https://example.org/inbox?q=rent#top: Operation not supported",
         "cannot open https://example.org: Operation not supported"},
        {"Error resolving \u201Capp.tavolin.com\u201D: Name or service not known",
         "Error resolving \u201Capp.tavolin.com\u201D: Name or service not known"},
        {"(see https://app.tavolin.com/a/b?c=d).", "(see https://app.tavolin.com)."},
        {"redirected to \u201Chttps://portal.example/login?next=/inbox\u201D",
         "redirected to \u201Chttps://portal.example\u201D"},
        {"\"wss://live.tavolin.com/socket?session=1\" closed", "\"wss://live.tavolin.com\" closed"},
        {"cannot open mailto:someone@example.org?subject=Hello", "cannot open mailto:"},
        {"MAILTO:Someone@Example.org", "mailto:"},
        {"opened file:///home/bob/report.pdf and tel:+441234", "opened file: and tel:"},
        {"opened file:///home/alice/notes.txt", "opened file:"},
        {"custom-app://open/thing?id=7", "custom-app://open"},
        // Not addresses: a hotel's "tel:", a drive letter, a plain colon.
        {"hotel:5 C:\\Users\\x error: none", "hotel:5 C:\\Users\\x error: none"},
        {"cannot write /home/alice/.config/autostart/Tavolin.desktop: denied",
         "cannot write ~/.config/autostart/Tavolin.desktop: denied"},
        {"/home/alice", "~"},
        {"/home/alicette/x stays", "/home/alicette/x stays"},
        {"two\nlines\tand\x7f a bell\a", "two lines and  a bell "},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(shell::log_text(text, "/home/alice/"), shown) << text;
    // A home of "/" is no name to hide; nor is none.
    EXPECT_EQ(shell::log_text("/etc/x", "/"), "/etc/x");
    EXPECT_EQ(shell::log_text("/etc/x", ""), "/etc/x");
    EXPECT_EQ(shell::log_text("C:\\Users\\Alice\\AppData", "C:\\Users\\Alice"), "~\\AppData");

    // Long text is cut at a character boundary, invalid text made valid.
    std::string long_text(401, 'a');
    for (int i = 0; i < 400; ++i) long_text += "\u00e9";
    std::string cut = shell::log_text(long_text, "");
    EXPECT_EQ(cut.size(), 999u + 3);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_EQ(cut.substr(0, 401), std::string(401, 'a'));
    EXPECT_EQ(cut.substr(cut.size() - 5, 2), "\u00e9") << "cut inside a character";
    EXPECT_EQ(shell::log_text("bad \xff byte", ""), "bad \xEF\xBF\xBD byte");

    // The exact address an error was about, whatever it holds.
    EXPECT_EQ(shell::hide_address("cannot open mailto:a@b.example?subject=My rent: no handler",
                                  "mailto:a@b.example?subject=My rent"),
              "cannot open mailto:: no handler");
}

TEST(Log, WritesStampedLinesOnceStartedAndKeepsThoseFromBefore) {
    fs::path folder = fresh_folder("start") / "nested" / "state";
    {
        // A copy that ends before it starts its log (one that hands over)
        // leaves nothing behind.
        shell::Log log(options());
        log.add("a later copy");
    }
    EXPECT_FALSE(fs::exists(folder.parent_path().parent_path()));
    {
        shell::Log log(options());
        log.add("before the start");
        EXPECT_FALSE(log.flush(50ms)) << "nothing is written before the start";
        EXPECT_FALSE(fs::exists(folder));
        log.start(shell::Path(folder));
        log.add("after it, of https://app.tavolin.com/inbox?q=1 in /home/alice/x");
        ASSERT_TRUE(log.flush(10s));
        auto lines = lines_of(read_file(folder / "tavolin.log"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(said(lines[0]), "before the start");
        EXPECT_EQ(said(lines[1]), "after it, of https://app.tavolin.com in ~/x");
        log.add("the last, written as the log ends");
    }
    EXPECT_EQ(lines_of(read_file(folder / "tavolin.log")).size(), 3u);
    // A later run adds to the same file.
    {
        shell::Log log(options());
        log.start(shell::Path(folder));
        log.add("the next run");
    }
    auto lines = lines_of(read_file(folder / "tavolin.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(said(lines[3]), "the next run");
    fs::remove_all(folder.parent_path().parent_path());
}

TEST(Log, RotatesAtTheBoundKeepingTheNewestLinesWhole) {
    fs::path folder = fresh_folder("rotate");
    fs::create_directories(folder);
    // An old previous file goes at the first rotation.
    std::ofstream(folder / "tavolin.log.1") << "the oldest\n";
    constexpr int kLines = 20000;  // about 2.4 MiB: rotated four times
    {
        shell::Log::Options o = options();
        o.pending_limit = 64u << 20;  // nothing dropped, however slow the disk
        shell::Log log(o);
        log.start(shell::Path(folder));
        for (int i = 0; i < kLines; ++i) log.add("line " + std::to_string(i) + " " + std::string(80, 'x'));
        ASSERT_TRUE(log.flush(60s));
    }
    std::string previous = read_file(folder / "tavolin.log.1"), current = read_file(folder / "tavolin.log");
    EXPECT_LE(previous.size(), shell::Log::kFileLimit);
    EXPECT_LE(current.size(), shell::Log::kFileLimit);
    // Rotated only when the next line would not fit.
    EXPECT_GT(previous.size(), shell::Log::kFileLimit - 200);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    // The two files hold the newest lines, in order, each whole.
    std::vector<std::string> lines = lines_of(previous);
    for (auto& line : lines_of(current)) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    int expected = kLines - int(lines.size());
    for (const auto& line : lines) {
        EXPECT_EQ(said(line), "line " + std::to_string(expected) + " " + std::string(80, 'x')) << line;
        ++expected;
    }
    EXPECT_EQ(expected, kLines);
    EXPECT_EQ(previous.back(), '\n');
    fs::remove_all(folder);
}

TEST(Log, AFullFileFromAnEarlierRunRotatesAtTheFirstLine) {
    fs::path folder = fresh_folder("full");
    fs::create_directories(folder);
    std::string earlier(shell::Log::kFileLimit - 10, 'e');
    earlier.back() = '\n';
    std::ofstream(folder / "tavolin.log", std::ios::binary) << earlier;
    {
        shell::Log log(options());
        log.start(shell::Path(folder));
        log.add("a line that does not fit");
    }
    EXPECT_EQ(read_file(folder / "tavolin.log.1"), earlier);
    auto lines = lines_of(read_file(folder / "tavolin.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(said(lines[0]), "a line that does not fit");
    fs::remove_all(folder);
}

TEST(Log, WhatWaitsForTheWriterIsBoundedAndTheDropTold) {
    fs::path folder = fresh_folder("bounded");
    {
        shell::Log::Options o = options();
        o.pending_limit = 1000;
        shell::Log log(o);
        for (int i = 0; i < 50; ++i) log.add("waiting line " + std::to_string(i) + " " + std::string(80, 'w'));
        log.start(shell::Path(folder));
        ASSERT_TRUE(log.flush(10s));
    }
    auto lines = lines_of(read_file(folder / "tavolin.log"));
    // As many as fit in 1000 bytes, the oldest, then word of the rest.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(said(lines[0]), "waiting line 0 " + std::string(80, 'w'));
    EXPECT_EQ(said(lines[9]), "waiting line 9 " + std::string(80, 'w'));
    EXPECT_EQ(said(lines[10]), "40 lines were not logged: they came faster than they could be written");
    fs::remove_all(folder);
}

TEST(Log, ALogThatCannotBeOpenedIsDroppedWithoutBlocking) {
    fs::path root = fresh_folder("blocked");
    fs::create_directories(root);
    // A file where the folder should be.
    std::ofstream(root / "state") << "in the way";
    shell::Log log(options());
    log.start(shell::Path(root / "state" / "logs"));
    for (int i = 0; i < 1000; ++i) log.add("nowhere to go");
    EXPECT_TRUE(log.flush(10s)) << "a dropped log still answers a flush";
    EXPECT_EQ(read_file(root / "state"), "in the way");
    fs::remove_all(root);
}

// Run under ThreadSanitizer too (scripts/test-sanitizers).
TEST(Log, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    fs::path folder = fresh_folder("threads");
    constexpr int kThreads = 6, kEach = 1500;
    {
        shell::Log::Options o = options();
        o.pending_limit = 64u << 20;
        shell::Log log(o);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < kThreads) std::this_thread::yield();
                for (int i = 0; i < kEach; ++i) {
                    log.add("thread " + std::to_string(t) + " line " + std::to_string(i));
                    if (i % 500 == 0) (void)log.flush(1ms);
                }
            });
        // Started while the others write, and flushed from here meanwhile.
        while (ready < kThreads) std::this_thread::yield();
        log.start(shell::Path(folder));
        for (int i = 0; i < 20; ++i) (void)log.flush(1ms);
        for (auto& t : threads) t.join();
        ASSERT_TRUE(log.flush(60s));
    }
    auto lines = lines_of(read_file(folder / "tavolin.log"));
    ASSERT_EQ(lines.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    const std::regex shape(R"(thread (\d) line (\d+))");
    for (const auto& line : lines) {
        std::smatch m;
        std::string text = said(line);
        ASSERT_TRUE(std::regex_match(text, m, shape)) << line;
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
    fs::remove_all(folder);
}

}  // namespace
