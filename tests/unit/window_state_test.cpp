// The window-state file, the restore and the event tracking, against the
// in-memory window and a real folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fake_platform.h"
#include "shell/app_state.h"
#include "shell/file.h"
#include "src/program.h"
#include "src/services/window_state.h"
#include "tests/unit/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace tavolin::services;
using shell::WindowEvent;

// Tests the window-state text format, the file layer that reads and replaces it, and the
// WindowState service driven through a fake platform. The format tests build inputs from kRecord
// by editing one member at a time, and expect the parser to refuse the whole file for any single
// fault. The file tests use real folders and check that a replace either lands whole or leaves the
// old file untouched, including, on POSIX, under a file-size limit and with the writer killed. The
// service tests build a Rig, open a window labelled main, feed it events, and compare the commands
// the fake window logged and the record the service keeps. kFileName is the name both the service
// and the checks use.
const char* const kFileName = ".window-state.json";

// One record in the file's own layout: 1000 × 700 at (40, 30), moved there
// from (10, 20).
const std::string kRecord = R"({"width":1000,"height":700,"x":40,"y":30,"prev_x":10,"prev_y":20,)"
                            R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
// kRecord as parsed. The fields follow the file's member order: width, height, x, y, prev_x,
// prev_y, maximized, visible, decorated, fullscreen.
const WindowStateRecord kParsed{1000, 700, 40, 30, 10, 20, false, true, true, false};

// Wraps a record under the label main, the only label the tests' windows use.
std::string with_main(const std::string& record) { return R"({"main":)" + record + "}"; }

// kRecord with one member's value replaced (or the member removed).
std::string record_with(const std::string& member, const std::optional<std::string>& value) {
    std::string r = kRecord;
    // The member is expected to exist in kRecord. The search includes the quotes and the colon, so
    // "x" does not hit "prev_x".
    size_t at = r.find("\"" + member + "\":");
    // Every kRecord value is a number or a bool with no comma inside it, so the first comma or
    // closing brace ends the value.
    size_t end = r.find_first_of(",}", at);
    if (value) return r.replace(at, end - at, "\"" + member + "\":" + *value);
    // On removal, the following comma is dropped; for the last member the preceding one is dropped
    // instead, so only the member is missing. For example, removing fullscreen: end sits on '}',
    // the character before at is a comma, and ",\"fullscreen\":false" is erased, leaving
    // "...true}".
    if (r[end] == ',') ++end;
    else if (r[at - 1] == ',') --at;
    return r.erase(at, end - at);
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // Binary mode with truncation makes the file's bytes exactly the text, with no newline
    // translation.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// ---- The file -----------------------------------------------------------------

TEST(WindowStateFile, ReadsStrictlyAndRefusesTheWholeFileForOneFault) {
    struct Case {
        const char* what;
        std::string text;
        bool usable;
    };
    // 200 opening and 200 closing brackets, nested 200 deep. Used below as an unknown member's
    // value, and expected to be refused even though unknown members are otherwise accepted.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // The usable rows show what the format allows: any member order, unknown members, a
    // ten-element array in member order, whitespace between tokens, escaped labels, and the full
    // uint32 width and int32 x ranges. Every other row breaks exactly one rule.
    const Case cases[] = {
        {"the written layout", with_main(kRecord), true},
        {"members in another order",
         R"({"main":{"fullscreen":false,"decorated":true,"visible":true,"maximized":false,"prev_y":20,"prev_x":10,"y":30,"x":40,"height":700,"width":1000}})",
         true},
        {"extra members of any kind",
         with_main(R"({"extra":{"a":[1,2.5e3,null,"\u00e9"]},)" + kRecord.substr(1, kRecord.size() - 2) + R"(,"z":-0.5})"),
         true},
        {"an array record", R"({"main":[1000,700,40,30,10,20,false,true,true,false]})", true},
        {"whitespace everywhere", " \t\r\n{ \"main\" :\r\n [ 1000 ,700,40,30,10,20,false,true,true,false ]\n}\n\t ", true},
        {"an escaped label", R"({"m\u0061in":)" + kRecord + "}", true},
        {"largest width and smallest x", with_main(record_with("width", "4294967295")), true},
        {"smallest x", with_main(record_with("x", "-2147483648")), true},

        {"a missing member", with_main(record_with("fullscreen", std::nullopt)), false},
        {"a duplicate member", with_main(R"({"x":1,)" + kRecord.substr(1)), false},
        {"a duplicate member spelled with an escape", with_main(R"({"\u0078":1,)" + kRecord.substr(1)), false},
        {"a duplicate unknown member", with_main(R"({"a":1,"a":2,)" + kRecord.substr(1)), false},
        {"a duplicate label", R"({"main":)" + kRecord + R"(,"main":)" + kRecord + "}", false},
        {"width as text", with_main(record_with("width", "\"1000\"")), false},
        {"width as 1280.0", with_main(record_with("width", "1280.0")), false},
        {"width as 1e3", with_main(record_with("width", "1e3")), false},
        {"a negative width", with_main(record_with("width", "-1")), false},
        {"width beyond 32 bits", with_main(record_with("width", "4294967296")), false},
        {"a huge width", with_main(record_with("width", "123456789012345678901234567890")), false},
        {"x beyond 32 bits", with_main(record_with("x", "2147483648")), false},
        {"x below 32 bits", with_main(record_with("x", "-2147483649")), false},
        {"a leading zero", with_main(record_with("y", "030")), false},
        {"visible as 1", with_main(record_with("visible", "1")), false},
        {"visible as null", with_main(record_with("visible", "null")), false},
        {"a byte-order mark", "\xEF\xBB\xBF" + with_main(kRecord), false},
        {"trailing garbage", with_main(kRecord) + "x", false},
        {"a second object", with_main(kRecord) + "{}", false},
        {"a truncated file", with_main(kRecord).substr(0, 60), false},
        {"an empty file", "", false},
        {"a top-level array", "[" + kRecord + "]", false},
        {"a record as null", R"({"main":null})", false},
        {"an array record one short", R"({"main":[1000,700,40,30,10,20,false,true,true]})", false},
        {"an array record one long", R"({"main":[1000,700,40,30,10,20,false,true,true,false,1]})", false},
        {"an array record out of order", R"({"main":[1000,700,40,30,10,20,true,false,true,1]})", false},
        {"a label that is not UTF-8", "{\"m\xFF\":" + kRecord + "}", false},
        {"half a surrogate pair", R"({"\ud800":)" + kRecord + "}", false},
        {"a raw line break in a label", "{\"ma\nin\":" + kRecord + "}", false},
        {"an extra member nested past any sense", with_main(R"({"deep":)" + deep + "," + kRecord.substr(1)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cache = parse_window_state(c.text);
        // ASSERT rather than EXPECT, so a wrongly refused file stops before cache is dereferenced.
        ASSERT_EQ(cache.has_value(), c.usable);
        if (c.usable) {
            ASSERT_EQ(cache->size(), 1u);
            EXPECT_EQ(cache->begin()->first, "main");
        }
    }
    EXPECT_EQ(parse_window_state(with_main(kRecord))->at("main"), kParsed);
    EXPECT_EQ(parse_window_state(R"({"main":[1000,700,40,30,10,20,false,true,true,false]})")->at("main"), kParsed);
    EXPECT_EQ(parse_window_state(with_main(record_with("x", "-2147483648")))->at("main").x, INT32_MIN);
    // A bare object with surrounding spaces is a valid file that holds no records.
    EXPECT_EQ(parse_window_state(" {} ")->size(), 0u);
}

TEST(WindowStateFile, ReadsAFileLargerThanItsBuffer) {
    // Labels and strings that straddle the 8 KiB reads.
    WindowStateCache many;
    // 300 distinct labels, with the record's unnamed trailing fields left at their defaults. A
    // negative x is included to exercise the sign.
    for (int i = 0; i < 300; ++i) many["window-" + std::to_string(i)] = WindowStateRecord{uint32_t(i), 2, -i, 4, 5, 6};
    std::string text = format_window_state(many);
    // Over three 8 KiB buffers, so the reader must refill several times, with tokens split across
    // refills.
    ASSERT_GT(text.size(), 3u * 8192);
    fs::path folder = fresh_folder("large");
    write_file(folder / kFileName, text);
    EXPECT_EQ(read_window_state_file(folder / kFileName), many);

    // A 20000-character string in an unknown member, longer than any one buffer.
    std::string long_extra = with_main(R"({"note":")" + std::string(20000, 'n') + R"(",)" + kRecord.substr(1));
    write_file(folder / kFileName, long_extra);
    EXPECT_EQ(read_window_state_file(folder / kFileName), (WindowStateCache{{"main", kParsed}}));

    // A stray character after 9000 bytes of whitespace is still caught, because trailing content
    // is checked past the buffer boundary.
    write_file(folder / kFileName, text + std::string(9000, ' ') + "!");
    EXPECT_FALSE(read_window_state_file(folder / kFileName));
    // Valid, but past a mebibyte: not a file we wrote, and not read at all.
    write_file(folder / kFileName, text + std::string(1 << 20, ' '));
    EXPECT_FALSE(read_window_state_file(folder / kFileName));
    // An absent file reads as no cache at all rather than as an empty one.
    EXPECT_FALSE(read_window_state_file(folder / "absent.json"));
    fs::remove_all(folder);
}

TEST(WindowStateFile, WritesTheExactIndentedLayout) {
    // An empty cache is written as "{}" with no line breaks, unlike the indented layout below.
    EXPECT_EQ(format_window_state({}), "{}");
    WindowStateCache cache{{"main", {1280, 820, -8, 12, 100, 90, true, false, true, false}},
                           {"a \"quoted\"\\label\n", {1, 2, 3, 4, 5, 6, false, true, false, true}}};
    // Labels come out in sorted order, so "a ..." precedes "main" although it was listed second.
    // Quotes, backslashes and newlines in labels are escaped.
    EXPECT_EQ(format_window_state(cache),
              "{\n"
              "  \"a \\\"quoted\\\"\\\\label\\n\": {\n"
              "    \"width\": 1,\n"
              "    \"height\": 2,\n"
              "    \"x\": 3,\n"
              "    \"y\": 4,\n"
              "    \"prev_x\": 5,\n"
              "    \"prev_y\": 6,\n"
              "    \"maximized\": false,\n"
              "    \"visible\": true,\n"
              "    \"decorated\": false,\n"
              "    \"fullscreen\": true\n"
              "  },\n"
              "  \"main\": {\n"
              "    \"width\": 1280,\n"
              "    \"height\": 820,\n"
              "    \"x\": -8,\n"
              "    \"y\": 12,\n"
              "    \"prev_x\": 100,\n"
              "    \"prev_y\": 90,\n"
              "    \"maximized\": true,\n"
              "    \"visible\": false,\n"
              "    \"decorated\": true,\n"
              "    \"fullscreen\": false\n"
              "  }\n"
              "}");
    // A control byte, DEL and a non-ASCII label, with extreme widths and positions, survive a
    // write and a read unchanged.
    cache["\x01\x7f \xC3\xA9"] = {4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, false, false, false, false};
    EXPECT_EQ(parse_window_state(format_window_state(cache)), cache);
}

// ---- Replacing the file ---------------------------------------------------------

// The names in folder, each once.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Sorting makes comparisons independent of the order the directory lists its entries in.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WindowStateFile, ReplacesTheFileWholeAndLeavesTheOldOneOnFailure) {
    // The nested folders do not exist yet, so the write must create them.
    fs::path folder = fresh_folder("replace") / "nested" / "com.tavolin.desktop";
    WindowStateCache cache{{"main", kParsed}};
    ASSERT_TRUE(write_window_state_file(folder, kFileName, cache));
    EXPECT_EQ(read_file(folder / kFileName), format_window_state(cache));
    // Only the target remains, so the temporary file was renamed or removed.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{kFileName});

    // The temporary file cannot be made (every name drawn is taken): the old
    // file is left as it was.
    const std::string old = read_file(folder / kFileName);
    // A non-empty directory at the drawn name is what makes the temporary file impossible to
    // create.
    fs::create_directories(folder / "taken" / "occupied");
    EXPECT_FALSE(shell::replace_file(folder / kFileName, "{}", [&](const shell::Path&) { return shell::Path(folder / "taken"); }));
    EXPECT_EQ(read_file(folder / kFileName), old);
    fs::remove_all(folder / "taken");

    // A leftover temporary file of a crashed writer is left alone.
    write_file(folder / ".window-state.json.tmp", "{\"torn\": {");
    // The leftover ".tmp" file is neither read nor removed. Temporary names carry a ".tmp-"
    // suffix, so they cannot collide with it.
    ASSERT_TRUE(write_window_state_file(folder, kFileName, {}));
    EXPECT_EQ(read_file(folder / kFileName), "{}");
    EXPECT_EQ(read_file(folder / ".window-state.json.tmp"), "{\"torn\": {");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{kFileName, ".window-state.json.tmp"}));

    // The names drawn: beside the file, and never the same twice.
    shell::Path a = shell::temporary_name(folder / kFileName), b = shell::temporary_name(folder / kFileName);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent(), shell::Path(folder));
    // rfind with position 0 is a prefix test: it returns 0 only when the name starts with the file
    // name plus ".tmp-".
    EXPECT_EQ(a.file_name().rfind(std::string(kFileName) + ".tmp-", 0), 0u) << a.file_name();
    // Two levels up is the folder fresh_folder returned, so the nested folders go too.
    fs::remove_all(folder.parent_path().parent_path());
}

#ifndef _WIN32
TEST(WindowStateFile, ADiskThatFillsPartWayLeavesTheOldFileWhole) {
    fs::path folder = fresh_folder("full");
    fs::create_directories(folder);
    const std::string old = "{\"main\": \"the old file\"}";
    write_file(folder / "state.json", old);

    // A file-size limit makes the write stop part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit makes write() fail with an error instead of
    // killing the test process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 4096 bytes is far below the 100000-byte text, so the temporary file fills part-way and the
    // write fails.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    shell::Status st = shell::replace_file(folder / "state.json", std::string(100000, 'x'));
    // The limit and the handler are restored before any EXPECT runs, so later tests are
    // unaffected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(st);
    EXPECT_EQ(read_file(folder / "state.json"), old);
    // The partial temporary file was removed, not left beside the target.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"state.json"});
    fs::remove_all(folder);
}

TEST(WindowStateFile, KillingAProcessMidSaveNeverLeavesATornFile) {
    fs::path folder = fresh_folder("kill");
    // Two files large enough that a kill lands inside a write.
    WindowStateCache a, b;
    // 2000 records each, with widths and heights swapped between a and b, so any mix of the two
    // texts would equal neither.
    for (int i = 0; i < 2000; ++i) {
        a["window-" + std::to_string(i)] = WindowStateRecord{uint32_t(i), 1, 2, 3, 4, 5};
        b["window-" + std::to_string(i)] = WindowStateRecord{7, uint32_t(i), 6, 5, 4, 3};
    }
    const std::string text_a = format_window_state(a), text_b = format_window_state(b);
    ASSERT_TRUE(write_window_state_file(folder, kFileName, a));
    for (int round = 0; round < 12; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes a and b alternately forever and never returns into the test
            // framework. Only the parent's kill ends it.
            for (int i = 0;; ++i) (void)write_window_state_file(folder, kFileName, i % 2 ? a : b);
        }
        // The delay grows by 1.5 ms each round, from 3 ms, so the kills land at different points
        // of a write.
        usleep(useconds_t(3000 + round * 1500));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::string now = read_file(folder / kFileName);
        // Whatever the moment of the kill, the file must be one of the two whole texts.
        ASSERT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
    }
    fs::remove_all(folder);
}
#endif

// ---- The service ------------------------------------------------------------------

// An app on the fake platform with the window-state service alone.
struct Rig {
    // Shared with the backend, which appends one line per command and query.
    std::shared_ptr<fake::Log> log = std::make_shared<fake::Log>();
    // Points into the backend after the app takes ownership of it; valid for as long as app lives.
    fake::Backend* backend = nullptr;
    std::unique_ptr<shell::App> app;
    WindowState* service = nullptr;

    // A null roaming folder means the service has no folder to resolve. args stands in for the
    // command line, such as "--hidden".
    explicit Rig(std::optional<fs::path> roaming, std::vector<std::optional<std::string>> args = {"tavolin"}) {
        fake::Options options;
        options.roaming = std::move(roaming);
        options.args = std::move(args);
        auto b = std::make_unique<fake::Backend>(std::move(options), log);
        // The raw pointer is taken before b is moved into the builder.
        backend = b.get();
        auto context = tavolin::build_context();
        EXPECT_TRUE(context.ok());
        // 16 × 16 pixels at 4 bytes each.
        context->default_window_icon = shell::Icon{std::vector<uint8_t>(4 * 16 * 16, 0xff), 16, 16};
        shell::Builder builder;
        // Only this service is registered, with the test file name and all state flags, so every
        // logged command comes from the service or the test.
        builder.add_service(window_state({kFileName, kStateAll}));
        auto built = builder.build(std::move(context.value()), std::move(b));
        EXPECT_TRUE(built.ok());
        app = std::move(built.value());
        service = handle().service_as<WindowState>("window-state");
    }
    shell::AppHandle& handle() { return app->handle(); }
    fake::Window& open(bool visible = true) {
        shell::WindowConfig config;
        config.label = "main";
        config.visible = visible;
        // Creation goes through the app, so the service's restore has already run when open
        // returns, as the command lists below show.
        EXPECT_TRUE(handle().create_window(config).ok());
        return *backend->windows.at("main");
    }
    // What the window was asked to do, in order.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& line : log->lines)
            if (line.ends_with(" main") && !line.starts_with("create_window")) out.push_back(line.substr(0, line.size() - 5));
        return out;
    }
};

// Changes the fake's state first and then emits, as a platform reports a move that has already
// happened. resize below does the same.
void move(fake::Window& w, int32_t x, int32_t y) {
    w.position = {x, y};
    WindowEvent e{WindowEvent::Kind::Moved};
    e.position = w.position;
    w.emit(e);
}

void resize(fake::Window& w, uint32_t width, uint32_t height) {
    w.size = {width, height};
    WindowEvent e{WindowEvent::Kind::Resized};
    e.size = w.size;
    w.emit(e);
}

struct ServiceTest : ::testing::Test {
    fs::path root = fresh_folder("service");
    // The subfolder under the roaming folder where the service is expected to keep its file.
    fs::path folder = root / "com.tavolin.desktop";
    fs::path file = folder / kFileName;
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(ServiceTest, FirstStartShowsTheWindowAndQuitWritesItsState) {
    Rig rig(root, {"tavolin", "--hidden"});
    fake::Window& w = rig.open(false);
    // With no file, even a hidden start shows and focuses the window.
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_TRUE(w.visible);

    move(w, 300, 200);
    resize(w, 1100, 700);
    rig.service->on_exit(rig.handle());
    // The fake window starts at (100, 100), so the move to (300, 200) makes that the previous
    // position. The size 1100 × 700 replaces the default 1280 × 820.
    EXPECT_EQ(read_file(file), format_window_state({{"main", {1100, 700, 300, 200, 100, 100, false, true, true, false}}}));
}

TEST_F(ServiceTest, MaximizedQuitComesBackAtTheOldPlaceThenMaximizes) {
    {
        Rig rig(root);
        fake::Window& w = rig.open();
        move(w, 150, 120);
        // Maximizing moves the window to the monitor's corner, then resizes it.
        w.maximized = true;
        // Moves while maximized are still recorded: x and y become (-8, -8), and the previous
        // position keeps (150, 120). The resize that follows is ignored, so the size stays at 1280
        // × 820.
        move(w, -8, -8);
        resize(w, 1936, 1056);
        rig.service->on_exit(rig.handle());
    }
    EXPECT_EQ(parse_window_state(read_file(file))->at("main"),
              (WindowStateRecord{1280, 820, -8, -8, 150, 120, true, true, true, false}));

    Rig rig(root);
    fake::Window& w = rig.open(false);
    // The restore places the window at the previous position (150, 120) with the unmaximized size,
    // and only then maximizes it. Un-maximizing later lands at that place.
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"set_decorations", "set_outer_position", "set_inner_size",
                                                        "maximize", "set_fullscreen", "show", "set_focus"}));
    EXPECT_EQ(w.position, (shell::PhysicalPosition{150, 120}));
    EXPECT_EQ(w.size, (shell::PhysicalSize{1280, 820}));
    EXPECT_TRUE(w.maximized);
}

TEST_F(ServiceTest, MinimizedQuitKeepsTheLastValuesSeenBefore) {
    Rig rig(root);
    fake::Window& w = rig.open();
    move(w, 300, 200);
    resize(w, 1000, 700);
    w.minimized = true;
    // Nothing seen while minimized changes the record, the close request included: the values stay
    // those of the last move and resize before it.
    move(w, -32000, -32000);
    resize(w, 0, 0);
    w.request_close();
    rig.service->on_exit(rig.handle());
    EXPECT_EQ(parse_window_state(read_file(file))->at("main"),
              (WindowStateRecord{1000, 700, 300, 200, 100, 100, false, true, true, false}));
}

TEST_F(ServiceTest, PositionIsRestoredOnlyWhenACornerLiesOnAMonitor) {
    struct Case {
        const char* what;
        WindowStateRecord saved;
        bool moved;
    };
    // The primary monitor covers 1920 × 1080 at the origin. A 1280 × 1024 monitor lies to its
    // left, from x = -1280 to 0.
    const std::vector<shell::Monitor> two{{{0, 0}, {1920, 1080}, 1.0}, {{-1280, 0}, {1280, 1024}, 1.0}};
    // The window's corners are tested against the monitors. At (-2000, -500) with size 800 × 600,
    // the bottom-right corner (-1200, 100) lies on the left monitor. At (-100, -100) with size 100
    // × 100, it is (0, 0), the primary's first pixel. At (1920, 0), no corner is on either
    // monitor. The extreme row must not wrap around into a hit.
    const Case cases[] = {
        {"inside the first monitor", {800, 600, 100, 100, 0, 0, false, true, true, false}, true},
        {"on the left monitor", {800, 600, -1200, 300, 0, 0, false, true, true, false}, true},
        {"only the bottom-right corner on screen", {800, 600, -2000, -500, 0, 0, false, true, true, false}, true},
        {"on a monitor that has gone", {800, 600, 5000, 100, 0, 0, false, true, true, false}, false},
        {"bottom-right corner on the monitor's first pixel", {100, 100, -100, -100, 0, 0, false, true, true, false}, true},
        {"left edge at the monitor's right end", {100, 100, 1920, 0, 0, 0, false, true, true, false}, false},
        {"above every monitor", {800, 600, 100, -700, 0, 0, false, true, true, false}, false},
        {"extreme values", {4294967295u, 4294967295u, INT32_MAX, INT32_MAX, 0, 0, false, true, true, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, format_window_state({{"main", c.saved}}));
        Rig rig(root);
        // The monitors belong to the window the backend is about to create.
        shell::WindowConfig config;
        config.label = "main";
        // The window is created on the backend directly, so its monitors can be set before the
        // service's hook, which is called by hand below.
        auto created = rig.backend->create_window(config, *rig.handle().state().web);
        ASSERT_TRUE(created.ok());
        auto& w = *rig.backend->windows.at("main");
        w.screens = two;
        rig.service->on_window_created(rig.handle(), w);
        EXPECT_EQ(rig.log->has("set_outer_position main"), c.moved);
        // When the position is not restored, the fake keeps its starting position of (100, 100).
        shell::PhysicalPosition expected = c.moved ? shell::PhysicalPosition{c.saved.x, c.saved.y} : shell::PhysicalPosition{100, 100};
        EXPECT_EQ(w.position, expected);
        // Size, maximize, full-screen and visibility are restored either way.
        EXPECT_EQ(w.size, (shell::PhysicalSize{c.saved.width, c.saved.height}));
        EXPECT_TRUE(rig.log->has("set_focus main"));
    }
}

TEST_F(ServiceTest, HiddenStartStaysHiddenOnlyWhenTheWindowWasHiddenAtQuit) {
    struct Case {
        const char* what;
        std::optional<std::string> file_text;
        bool created_visible;
        bool shown;
    };
    WindowStateRecord hidden_record = kParsed;
    hidden_record.visible = false;
    const Case cases[] = {
        {"hidden start, shown at quit", format_window_state({{"main", kParsed}}), false, true},
        {"hidden start, hidden at quit", format_window_state({{"main", hidden_record}}), false, false},
        {"normal start, hidden at quit", format_window_state({{"main", hidden_record}}), true, true},
        {"hidden start, no file", std::nullopt, false, true},
        {"hidden start, damaged file", with_main(record_with("fullscreen", std::nullopt)), false, true},
        {"hidden start, default record", format_window_state({{"main", kDefaultWindowState}}), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        // root was just removed, so only cases with file text have a file.
        if (c.file_text) write_file(file, *c.file_text);
        Rig rig(root, {"tavolin", "--hidden"});
        fake::Window& w = rig.open(c.created_visible);
        EXPECT_EQ(w.visible, c.shown);
        EXPECT_EQ(rig.log->has("set_focus main"), c.shown);
        // Shown once, after everything the restore did.
        auto commands = rig.commands();
        // Exactly one show, and focus as the last command, so the window never appears before it
        // is placed.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "show"), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(commands.back(), "set_focus");
        }
    }

    // The default record counts as none: the current state replaces it.
    write_file(file, format_window_state({{"main", kDefaultWindowState}}));
    Rig rig(root);
    rig.open(false);
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"show", "set_focus"}));
    // The record holds the window's state as found at creation, including visible false, even
    // though the window is then shown.
    EXPECT_EQ(rig.service->record("main"), (WindowStateRecord{1280, 820, 100, 100, 0, 0, false, false, true, false}));
}

TEST_F(ServiceTest, TheWindowIsFirstShownWhereAndAsItWasSaved) {
    struct Case {
        const char* what;
        bool maximized;
        bool visible;
    };
    const Case cases[] = {{"normal", false, true}, {"maximized", true, true}, {"hidden at quit", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowStateRecord saved = kParsed;
        saved.maximized = c.maximized;
        saved.visible = c.visible;
        write_file(file, format_window_state({{"main", saved}}));
        Rig rig(root);
        fake::Window& w = rig.open(true);
        // A normal start restores in this order and shows the window even when the saved record
        // says it was hidden at quit. maximize appears only for a maximized record.
        std::vector<std::string> expected{"set_decorations", "set_outer_position", "set_inner_size"};
        if (c.maximized) expected.push_back("maximize");
        for (const char* last : {"set_fullscreen", "show", "set_focus"}) expected.push_back(last);
        EXPECT_EQ(rig.commands(), expected);
        EXPECT_TRUE(w.visible);
        EXPECT_EQ(w.maximized, c.maximized);
    }
}

TEST_F(ServiceTest, AHiddenStartAfterAQuitWhileMaximizedAndHiddenStaysHidden) {
    // Maximize, close to the tray, quit: a hidden window stays zoomed.
    {
        Rig rig(root);
        fake::Window& w = rig.open();
        w.maximized = true;
        w.request_close();
        w.visible = false;
        rig.service->on_exit(rig.handle());
    }
    auto saved = parse_window_state(read_file(file))->at("main");
    EXPECT_TRUE(saved.maximized);
    EXPECT_FALSE(saved.visible);

    Rig rig(root, {"tavolin", "--hidden"});
    // The program's own setup creates the window here, so the check covers the startup path rather
    // than Rig::open.
    ASSERT_TRUE(tavolin::setup(rig.handle()));
    fake::Window& w = *rig.backend->windows.at("main");
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.maximized);
    EXPECT_FALSE(rig.log->has("show main"));
}

TEST_F(ServiceTest, TheProgramsHiddenStartKeepsAWindowHiddenAtQuitHidden) {
    WindowStateRecord hidden_record = kParsed;
    hidden_record.visible = false;
    write_file(file, format_window_state({{"main", hidden_record}}));
    Rig rig(root, {"tavolin", "--hidden"});
    ASSERT_TRUE(tavolin::setup(rig.handle()));
    EXPECT_FALSE(rig.backend->windows.at("main")->visible);
    // Staying hidden does not skip the restore: the saved size is still applied.
    EXPECT_EQ(rig.backend->windows.at("main")->size, (shell::PhysicalSize{1000, 700}));
}

// A window whose moves and resizes raise their events at once, as a real one
// does, and on another thread too when asked.
class EchoingWindow : public fake::Window {
public:
    using fake::Window::Window;
    shell::Status set_outer_position(shell::PhysicalPosition p) override {
        auto st = fake::Window::set_outer_position(p);
        WindowEvent e{WindowEvent::Kind::Moved};
        e.position = p;
        emit(e);
        if (from_another_thread) {
            // Another thread's move must neither wait for the restore nor change the record.
            auto other = std::async(std::launch::async, [this] {
                WindowEvent late{WindowEvent::Kind::Moved};
                late.position = {1, 2};
                emit(late);
            });
            // A bounded wait means that a restore which blocks the other thread's emit fails the
            // check instead of hanging the test.
            other_thread_returned = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            // Kept because a future from std::async blocks in its destructor until the task ends.
            // The test waits on it explicitly later.
            pending = std::move(other);
        }
        return st;
    }
    shell::Status set_inner_size(shell::PhysicalSize s) override {
        auto st = fake::Window::set_inner_size(s);
        WindowEvent e{WindowEvent::Kind::Resized};
        e.size = s;
        emit(e);
        return st;
    }
    bool from_another_thread = false;
    bool other_thread_returned = false;
    std::future<void> pending;
};

TEST_F(ServiceTest, MovesAndResizesCausedByTheRestoreAreNotRecorded) {
    write_file(file, format_window_state({{"main", kParsed}}));
    Rig rig(root);
    EchoingWindow w("main", *rig.log);
    rig.service->on_window_created(rig.handle(), w);
    EXPECT_EQ(rig.service->record("main"), kParsed);
    // A later restore, with the listener in place, hears its own commands'
    // events; they must not reach the record.
    w.from_another_thread = true;
    // The second restore runs with the service already listening to w, so the echoed events and
    // the other thread's event reach the service.
    EXPECT_TRUE(rig.service->restore(w, kStateAll));
    EXPECT_TRUE(w.other_thread_returned);
    w.pending.wait();
    // The other thread's event changed no fake state; the position is the restored one.
    EXPECT_EQ(w.position, (shell::PhysicalPosition{40, 30}));
    EXPECT_EQ(rig.service->record("main"), kParsed);

    // Once the restore is over, the user's moves count again.
    move(w, 500, 400);
    resize(w, 900, 650);
    // After the restore, the move to (500, 400) makes the restored (40, 30) the previous position.
    EXPECT_EQ(rig.service->record("main"), (WindowStateRecord{900, 650, 500, 400, 40, 30, false, true, true, false}));
}

TEST_F(ServiceTest, ARestoreStopsAtTheFirstFailingCommand) {
    WindowStateRecord saved = kParsed;
    saved.maximized = true;
    write_file(file, format_window_state({{"main", saved}}));
    Rig rig(root);
    shell::WindowConfig config;
    config.label = "main";
    config.visible = false;
    ASSERT_TRUE(rig.backend->create_window(config, *rig.handle().state().web).ok());
    auto& w = *rig.backend->windows.at("main");
    // The first failing command ends the restore: no maximize, no fullscreen and no show follow.
    w.failing = {"set_inner_size"};
    rig.service->on_window_created(rig.handle(), w);
    EXPECT_EQ(rig.commands(), (std::vector<std::string>{"set_decorations", "set_outer_position", "set_inner_size"}));
    EXPECT_FALSE(w.maximized);
    EXPECT_FALSE(w.visible);
    // The failed restore leaves the loaded record as it was.
    EXPECT_EQ(rig.service->record("main"), saved);

    // With no record and a failing query, the default record stands in.
    fs::remove_all(root);
    Rig fresh(root);
    ASSERT_TRUE(fresh.backend->create_window(config, *fresh.handle().state().web).ok());
    auto& w2 = *fresh.backend->windows.at("main");
    // With no file, the record would come from querying the window. A failing visibility query
    // leaves the default record instead.
    w2.failing = {"is_visible"};
    fresh.service->on_window_created(fresh.handle(), w2);
    EXPECT_EQ(fresh.service->record("main"), kDefaultWindowState);
    EXPECT_FALSE(w2.visible);
}

TEST_F(ServiceTest, EventsFollowTheirConditions) {
    Rig rig(root);
    fake::Window& w = rig.open();
    // Resizes of a maximized window are not the size to come back to.
    w.maximized = true;
    // Ignored: the record keeps the size from before maximizing.
    resize(w, 1920, 1040);
    // A failing query counts as "no".
    w.maximized = false;
    w.failing = {"is_maximized", "is_minimized"};
    // With both queries failing, the window counts as neither maximized nor minimized, so this
    // resize and the move after it are recorded. The previous position is the starting (100, 100).
    resize(w, 1000, 600);
    move(w, 20, 30);
    // (Recorded while the window was still hidden, before its first show.)
    EXPECT_EQ(rig.service->record("main"), (WindowStateRecord{1000, 600, 20, 30, 100, 100, false, false, true, false}));

    // Other events leave the record alone.
    w.failing.clear();
    WindowEvent focus{WindowEvent::Kind::Focused};
    // A focus event is not a move or resize, so the record below is unchanged.
    w.emit(focus);
    EXPECT_EQ(rig.service->record("main"), (WindowStateRecord{1000, 600, 20, 30, 100, 100, false, false, true, false}));
}

TEST_F(ServiceTest, ACloseRequestUpdatesUntilAQueryFails) {
    Rig rig(root);
    fake::Window& w = rig.open();
    w.fullscreen = true;
    w.decorated = false;
    w.visible = false;
    w.size = {640, 480};
    w.position = {7, 8};
    w.failing = {"inner_size"};
    // The close request queries state in a fixed order and stops at the first failing query.
    w.request_close();
    // Fields before the failing size query took their values; the position after it did not.
    EXPECT_EQ(rig.service->record("main"), (WindowStateRecord{1280, 820, 100, 100, 0, 0, false, false, false, true}));

    // A size of zero is not kept.
    w.failing.clear();
    w.size = {0, 480};
    w.request_close();
    // A zero width drops only the size. The position (7, 8), read after it, is taken this time.
    EXPECT_EQ(rig.service->record("main"), (WindowStateRecord{1280, 820, 7, 8, 0, 0, false, false, false, true}));
}

TEST_F(ServiceTest, SaveKeepsRecordsOfGoneWindowsAndWritesNothingOnAFailedQuery) {
    WindowStateRecord other{640, 480, 1, 2, 3, 4, false, false, true, false};
    write_file(file, format_window_state({{"main", kParsed}, {"settings", other}}));
    {
        Rig rig(root);
        fake::Window& w = rig.open();
        move(w, 60, 70);
        rig.service->on_exit(rig.handle());
        // The settings record has no open window but is written back unchanged. The restored (40,
        // 30) becomes main's previous position.
        EXPECT_EQ(read_file(file),
                  format_window_state({{"main", {1000, 700, 60, 70, 40, 30, false, true, true, false}}, {"settings", other}}));
    }
    const std::string before = read_file(file);
    Rig rig(root);
    fake::Window& w = rig.open();
    move(w, 0, 0);
    w.failing = {"is_decorated"};
    // One failing query makes the save return false before anything is written, so the file keeps
    // its bytes.
    EXPECT_FALSE(rig.service->save(rig.handle(), kStateAll));
    EXPECT_EQ(read_file(file), before);

    // No folder to resolve: the load starts empty and the save does nothing.
    Rig nowhere(std::nullopt);
    nowhere.open();
    EXPECT_FALSE(nowhere.service->save(nowhere.handle(), kStateAll));
    // Without a folder, the service still reports the configured file name.
    EXPECT_EQ(nowhere.service->filename(), ".window-state.json");
}

}  // namespace
