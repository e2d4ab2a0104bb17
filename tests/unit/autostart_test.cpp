// Start at login: the registry decisions against an in-memory registry with
// injected failures, the XDG autostart entry against a temporary folder, and
// the service as the program registers it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "fake_platform.h"
#include "fake_registry.h"
#include "shell/app_state.h"
#include "src/services/autostart.h"
#include "src/services/services.h"
#include "tests/unit/temp_files.h"

namespace {

namespace fs = std::filesystem;
namespace reg = tavolin::services::reg;
namespace xdg = tavolin::services::xdg;
using reg::Root;
using tavolin::services::LoginRecord;

constexpr int64_t kDenied = int32_t(0x80070005);

const LoginRecord kRecord{"Tavolin", "C:\\Program Files\\Tavolin\\tavolin.exe", {"--hidden"}};

std::vector<uint8_t> utf16le(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

reg::Value run_value() { return {reg::kSz, reg::sz_bytes(reg::start_command(kRecord))}; }

// ---- The registry formats ----------------------------------------------------

TEST(LoginRegistry, StartCommandIsTheQuotedPathAndArguments) {
    EXPECT_EQ(reg::start_command(kRecord), "\"C:\\Program Files\\Tavolin\\tavolin.exe\" --hidden");
    EXPECT_EQ(reg::start_command({"T", "C:\\t.exe", {"--a", "--b"}}), "\"C:\\t.exe\" --a --b");
    EXPECT_EQ(reg::start_command({"T", "C:\\t.exe", {}}), "\"C:\\t.exe\"");
}

TEST(LoginRegistry, StringDataIsUtf16WithItsNul) {
    EXPECT_EQ(reg::sz_bytes("a\xC3\xA9\xF0\x9F\x98\x80"),
              (std::vector<uint8_t>{'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_EQ(reg::sz_bytes(""), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(reg::approved_bytes(), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LoginRegistry, HresultFromWin32) {
    EXPECT_EQ(reg::hresult(0), 0);
    EXPECT_EQ(reg::hresult(5), kDenied);
    EXPECT_EQ(reg::hresult(2), int32_t(0x80070002));
    EXPECT_EQ(reg::hresult(0x80070057), int32_t(0x80070057));  // already an HRESULT
}

// ---- Enable ---------------------------------------------------------------------

TEST(LoginRegistry, EnableWithMachineAccessWritesTheMachineRunValueOnly) {
    fake::Registry r;
    ASSERT_TRUE(reg::enable(r, kRecord).ok());
    const reg::Value* v = r.value(Root::Machine, reg::kRunPath, "Tavolin");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, reg::kSz);
    EXPECT_EQ(v->data, utf16le(std::u16string(u"\"C:\\Program Files\\Tavolin\\tavolin.exe\" --hidden") + u'\0'));
    EXPECT_FALSE(r.has_key(Root::User, reg::kRunPath));
    // The Startup-approved key is looked for, never created.
    EXPECT_FALSE(r.has_key(Root::Machine, reg::kApprovedPath));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"create HKLM Run 0x2001F", "set HKLM Run Tavolin",
                                                 "open HKLM Approved 0x20006"}));
}

TEST(LoginRegistry, EnableAsStandardUserFallsBackToTheUserAndClearsAnOffMark) {
    fake::Registry r;
    r.fail("create", Root::Machine, reg::kRunPath, reg::kAccessDenied);
    r.put(Root::User, reg::kApprovedPath, "Tavolin", {reg::kBinary, {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}});
    r.put(Root::User, reg::kApprovedPath, "Other", {reg::kBinary, {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}});
    ASSERT_TRUE(reg::enable(r, kRecord).ok());
    EXPECT_FALSE(r.has_key(Root::Machine, reg::kRunPath));
    ASSERT_NE(r.value(Root::User, reg::kRunPath, "Tavolin"), nullptr);
    EXPECT_EQ(r.value(Root::User, reg::kRunPath, "Tavolin")->data, run_value().data);
    const reg::Value* approved = r.value(Root::User, reg::kApprovedPath, "Tavolin");
    ASSERT_NE(approved, nullptr);
    EXPECT_EQ(approved->type, reg::kBinary);
    EXPECT_EQ(approved->data, reg::approved_bytes());
    EXPECT_EQ(r.value(Root::User, reg::kApprovedPath, "Other")->data[4], 1);  // others left alone
    auto& user = r.calls;
    EXPECT_EQ(std::vector<std::string>(user.end() - 4, user.end()),
              (std::vector<std::string>{"create HKCU Run 0x2001F", "set HKCU Run Tavolin", "open HKCU Approved 0x20006",
                                        "set HKCU Approved Tavolin"}));
}

TEST(LoginRegistry, EnableFallsBackWhenTheMachineDeniesAtAnyStep) {
    struct Step {
        const char* op;
        const char* path;
    };
    for (Step step : {Step{"create", reg::kRunPath}, Step{"set", reg::kRunPath}, Step{"open", reg::kApprovedPath},
                      Step{"set", reg::kApprovedPath}}) {
        SCOPED_TRACE(std::string(step.op) + " " + step.path);
        fake::Registry r;
        r.put(Root::Machine, reg::kApprovedPath, "Unrelated", {reg::kBinary, {}});
        r.fail(step.op, Root::Machine, step.path, reg::kAccessDenied);
        ASSERT_TRUE(reg::enable(r, kRecord).ok());
        EXPECT_NE(r.value(Root::User, reg::kRunPath, "Tavolin"), nullptr);
        // The user's key has no Startup-approved key: nothing written there.
        EXPECT_FALSE(r.has_key(Root::User, reg::kApprovedPath));
    }
}

TEST(LoginRegistry, EnableReturnsOtherMachineFailuresAsTheyAre) {
    fake::Registry r;
    r.put(Root::Machine, reg::kApprovedPath, "Unrelated", {reg::kBinary, {}});
    r.fail("set", Root::Machine, reg::kApprovedPath, 14);  // out of memory
    auto st = reg::enable(r, kRecord);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, int32_t(0x8007000E));
    // Nothing is rolled back, and the user's root is not tried.
    EXPECT_NE(r.value(Root::Machine, reg::kRunPath, "Tavolin"), nullptr);
    EXPECT_FALSE(r.has_key(Root::User, reg::kRunPath));
}

TEST(LoginRegistry, EnableReportsTheUsersFailureAfterTheFallback) {
    fake::Registry r;
    r.fail("create", Root::Machine, reg::kRunPath, reg::kAccessDenied);
    r.fail("set", Root::User, reg::kRunPath, reg::kAccessDenied);
    auto st = reg::enable(r, kRecord);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, kDenied);
}

// ---- Disable --------------------------------------------------------------------

TEST(LoginRegistry, DisableRemovesFromBothRootsAndNeverTouchesApproved) {
    fake::Registry r;
    r.put(Root::Machine, reg::kRunPath, "Tavolin", run_value());
    r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
    r.put(Root::User, reg::kRunPath, "Other", run_value());
    r.put(Root::User, reg::kApprovedPath, "Tavolin", {reg::kBinary, reg::approved_bytes()});
    ASSERT_TRUE(reg::disable(r, "Tavolin").ok());
    EXPECT_EQ(r.value(Root::Machine, reg::kRunPath, "Tavolin"), nullptr);
    EXPECT_EQ(r.value(Root::User, reg::kRunPath, "Tavolin"), nullptr);
    EXPECT_NE(r.value(Root::User, reg::kRunPath, "Other"), nullptr);
    EXPECT_NE(r.value(Root::User, reg::kApprovedPath, "Tavolin"), nullptr);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"open HKLM Run 0x20006", "delete HKLM Run Tavolin",
                                                 "open HKCU Run 0x20006", "delete HKCU Run Tavolin"}));
}

TEST(LoginRegistry, DisableOutcomes) {
    struct Case {
        const char* name;
        std::function<void(fake::Registry&)> arrange;
        int64_t code;  // 0: success
        bool user_removed;
    };
    std::vector<Case> cases{
        {"neither key nor value", [](fake::Registry& r) { r.keys.clear(); }, 0, true},
        {"keys without the value",
         [](fake::Registry& r) {
             r.keys[{Root::Machine, reg::kRunPath}].clear();
             r.keys[{Root::User, reg::kRunPath}].clear();
         },
         0, true},
        {"machine key denied", [](fake::Registry& r) { r.fail("open", Root::Machine, reg::kRunPath, reg::kAccessDenied); },
         0, true},
        {"machine delete denied",
         [](fake::Registry& r) { r.fail("delete", Root::Machine, reg::kRunPath, reg::kAccessDenied); }, 0, true},
        {"machine failure stops", [](fake::Registry& r) { r.fail("open", Root::Machine, reg::kRunPath, 1018); },
         int32_t(0x800703FA), false},
        {"user failure", [](fake::Registry& r) { r.fail("delete", Root::User, reg::kRunPath, reg::kAccessDenied); },
         kDenied, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Registry r;
        r.put(Root::Machine, reg::kRunPath, "Tavolin", run_value());
        r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
        c.arrange(r);
        auto st = reg::disable(r, "Tavolin");
        EXPECT_EQ(st.ok() ? 0 : st.error().code, c.code);
        EXPECT_EQ(r.value(Root::User, reg::kRunPath, "Tavolin") == nullptr, c.user_removed);
    }
}

TEST(LoginRegistry, UserDisableLeavesTheMachineEntryEnabled) {
    fake::Registry r;
    r.put(Root::Machine, reg::kRunPath, "Tavolin", run_value());
    r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
    // A standard user may read the machine's Run key but not open it for writing.
    r.fail("open", Root::Machine, reg::kRunPath, reg::kAccessDenied, reg::kWrite);
    ASSERT_TRUE(reg::disable(r, "Tavolin").ok());
    EXPECT_EQ(r.value(Root::User, reg::kRunPath, "Tavolin"), nullptr);
    auto on = reg::is_enabled(r, "Tavolin");
    ASSERT_TRUE(on.ok()) << on.error().message;
    EXPECT_TRUE(on.value());
}

// ---- Is enabled -----------------------------------------------------------------

TEST(LoginRegistry, IsEnabledOutcomes) {
    std::vector<uint8_t> off{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::function<void(fake::Registry&)> arrange;
        int64_t code;  // 0: an answer
        bool answer;
    };
    std::vector<Case> cases{
        {"nothing anywhere", [](fake::Registry&) {}, 0, false},
        {"user run value", [](fake::Registry& r) { r.put(Root::User, reg::kRunPath, "Tavolin", run_value()); }, 0, true},
        {"machine expand string",
         [](fake::Registry& r) { r.put(Root::Machine, reg::kRunPath, "Tavolin", {reg::kExpandSz, utf16le(u"%ProgramFiles%\\t.exe")}); },
         0, true},
        {"any data counts, trailing NULs dropped",
         [](fake::Registry& r) { r.put(Root::User, reg::kRunPath, "Tavolin", {reg::kSz, {'x', 0, 0, 0, 0, 0}}); }, 0, true},
        {"empty string", [](fake::Registry& r) { r.put(Root::User, reg::kRunPath, "Tavolin", {reg::kSz, {}}); }, 0, true},
        {"unpaired surrogate",
         [](fake::Registry& r) { r.put(Root::User, reg::kRunPath, "Tavolin", {reg::kSz, {'a', 0, 0x00, 0xD8, 0, 0}}); },
         reg::kNoUnicodeTranslation, false},
        {"a number", [](fake::Registry& r) { r.put(Root::User, reg::kRunPath, "Tavolin", {reg::kDword, {1, 0, 0, 0}}); },
         reg::kInvalidData, false},
        {"binary", [](fake::Registry& r) { r.put(Root::Machine, reg::kRunPath, "Tavolin", {reg::kBinary, {'a', 0}}); },
         reg::kInvalidData, false},
        {"machine turned off",
         [&](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.put(Root::Machine, reg::kApprovedPath, "Tavolin", {reg::kBinary, off});
         },
         0, false},
        {"user turned off",
         [&](fake::Registry& r) {
             r.put(Root::Machine, reg::kRunPath, "Tavolin", run_value());
             r.put(Root::User, reg::kApprovedPath, "Tavolin", {reg::kBinary, off});
         },
         0, false},
        {"short approved value does not count",
         [](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.put(Root::User, reg::kApprovedPath, "Tavolin", {reg::kBinary, {3, 1, 1, 1, 1, 1, 1}});
         },
         0, true},
        {"only the last eight bytes count",
         [](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.put(Root::User, reg::kApprovedPath, "Tavolin", {reg::kDword, {9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}});
         },
         0, true},
        {"machine run key unreadable stops",
         [](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.fail("open", Root::Machine, reg::kRunPath, reg::kAccessDenied);
         },
         kDenied, false},
        {"user run value unreadable",
         [](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.fail("query", Root::User, reg::kRunPath, 1009);
         },
         int32_t(0x800703F1), false},
        {"approved key unreadable",
         [](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.put(Root::User, reg::kApprovedPath, "Other", {reg::kBinary, {}});
             r.fail("open", Root::User, reg::kApprovedPath, reg::kAccessDenied);
         },
         kDenied, false},
        {"approved value unreadable",
         [](fake::Registry& r) {
             r.put(Root::User, reg::kRunPath, "Tavolin", run_value());
             r.put(Root::Machine, reg::kApprovedPath, "Other", {reg::kBinary, {}});
             r.fail("query", Root::Machine, reg::kApprovedPath, reg::kAccessDenied);
         },
         kDenied, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Registry r;
        c.arrange(r);
        auto on = reg::is_enabled(r, "Tavolin");
        ASSERT_EQ(on.ok() ? 0 : on.error().code, c.code) << (on.ok() ? "" : on.error().message);
        if (on.ok()) {
            EXPECT_EQ(on.value(), c.answer);
        }
        for (const auto& call : r.calls) {
            if (call.rfind("open", 0) == 0) {
                EXPECT_NE(call.find("0x20019"), std::string::npos) << call;
            }
        }
    }
}

// ---- The XDG autostart entry ------------------------------------------------------

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(LoginEntry, ExecArgumentsAreQuotedAndEscapedForADesktopEntry) {
    struct Case {
        const char* arg;
        const char* exec;
    };
    for (Case c : {Case{"--hidden", "--hidden"}, Case{"", "\"\""}, Case{"a b", "\"a b\""},
                   Case{"/opt/it's", "\"/opt/it's\""}, Case{"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
                   Case{"$HOME`x`", "\"\\\\$HOME\\\\`x\\\\`\""}, Case{"a\\b", "\"a\\\\\\\\b\""},
                   Case{"100%", "100%%"}, Case{"a%b c", "\"a%%b c\""}, Case{"tab\there", "\"tab\\there\""},
                   Case{"line\nnext", "\"line\\nnext\""}, Case{"caf\xC3\xA9", "caf\xC3\xA9"}}) {
        EXPECT_EQ(xdg::exec_argument(c.arg), c.exec) << c.arg;
    }
}

TEST(LoginEntry, EnableWritesTheEntryAtomically) {
    fs::path folder = fresh_folder("enable") / "config" / "autostart";
    LoginRecord record{"Tavolin", "/opt/My Apps/tavolin", {"--hidden"}};
    ASSERT_TRUE(xdg::enable(folder, record).ok());
    EXPECT_EQ(read(folder / "Tavolin.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tavolin\n"
              "Exec=\"/opt/My Apps/tavolin\" --hidden\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // The executable is always quoted, even where it need not be.
    record.executable = "/usr/bin/tavolin";
    ASSERT_TRUE(xdg::enable(folder, record).ok());
    EXPECT_NE(read(folder / "Tavolin.desktop").find("Exec=\"/usr/bin/tavolin\" --hidden\n"), std::string::npos);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tavolin.desktop"});  // no temporary file left
    fs::remove_all(folder.parent_path().parent_path());
}

TEST(LoginEntry, EnableTurnsAnEntryTheUserSwitchedOffBackOn) {
    fs::path folder = fresh_folder("reenable");
    write(folder / "Tavolin.desktop", "[Desktop Entry]\nType=Application\nExec=/old/path\nHidden=true\n");
    ASSERT_FALSE(xdg::is_enabled(folder, "Tavolin").value());
    ASSERT_TRUE(xdg::enable(folder, kRecord).ok());
    EXPECT_TRUE(xdg::is_enabled(folder, "Tavolin").value());
    fs::remove_all(folder);
}

TEST(LoginEntry, IsEnabledReadsTheEntry) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        int code;          // 0: an answer
        bool answer;
    };
    for (Case c : {
             Case{"missing", nullptr, 0, false},
             Case{"ours", "[Desktop Entry]\nExec=\"/x\" --hidden\n", 0, true},
             Case{"pointing anywhere", "[Desktop Entry]\nExec=/somewhere/else\n", 0, true},
             Case{"hidden", "[Desktop Entry]\nHidden=true\n", 0, false},
             Case{"hidden with spaces and CR LF", "# c\r\n[Desktop Entry]\r\nHidden = true\r\n", 0, false},
             Case{"gnome off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", 0, false},
             Case{"gnome on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n", 0, true},
             Case{"another group's key", "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", 0, true},
             Case{"not a desktop entry", "Hidden=true\n", 13, false},
             Case{"not UTF-8", "[Desktop Entry]\nName=\xFF\n", 13, false},
         }) {
        SCOPED_TRACE(c.name);
        fs::path folder = fresh_folder("read");
        if (c.text) write(folder / "Tavolin.desktop", c.text);
        auto on = xdg::is_enabled(folder, "Tavolin");
        ASSERT_EQ(on.ok() ? 0 : int(on.error().code), c.code);
        if (on.ok()) {
            EXPECT_EQ(on.value(), c.answer);
        }
        fs::remove_all(folder);
    }
}

TEST(LoginEntry, DisableRemovesOnlyOurEntry) {
    fs::path folder = fresh_folder("disable");
    EXPECT_TRUE(xdg::disable(folder, "Tavolin").ok());  // no folder at all
    write(folder / "Tavolin.desktop", "[Desktop Entry]\n");
    write(folder / "Other.desktop", "[Desktop Entry]\n");
    ASSERT_TRUE(xdg::disable(folder, "Tavolin").ok());
    EXPECT_FALSE(fs::exists(folder / "Tavolin.desktop"));
    EXPECT_TRUE(fs::exists(folder / "Other.desktop"));
    EXPECT_TRUE(xdg::disable(folder, "Tavolin").ok());
    fs::remove_all(folder);
}

TEST(LoginEntry, FailuresAreReportedAndLoseNothing) {
    fs::path base = fresh_folder("fail");
    write(base / "autostart", "a file where the folder should be");
    EXPECT_FALSE(xdg::enable(base / "autostart", kRecord).ok());
    EXPECT_EQ(read(base / "autostart"), "a file where the folder should be");
    fs::create_directories(base / "dir" / "Tavolin.desktop");
    EXPECT_FALSE(xdg::is_enabled(base / "dir", "Tavolin").ok());
    EXPECT_FALSE(xdg::enable(base / "dir", kRecord).ok());  // cannot replace a folder
    EXPECT_TRUE(fs::is_directory(base / "dir" / "Tavolin.desktop"));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(base / "dir")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tavolin.desktop"});
    fs::remove_all(base);
}

// ---- The service ------------------------------------------------------------------

TEST(StartAtLoginService, RegistersThePackageNameExecutableAndHiddenStart) {
    fs::path roaming = fresh_folder("service");
    fake::Options options;
    options.roaming = roaming;
    shell::Context context;
    context.package.name = "Tavolin";
    context.config.identifier = "com.tavolin.desktop";
    auto service = tavolin::services::autostart({"--hidden"});
    auto* login = service.get();
    EXPECT_FALSE(login->enable().ok());  // not before it is initialised
    shell::Builder builder;
    builder.add_service(std::move(service));
    auto app = builder.build(std::move(context), std::make_unique<fake::Backend>(options, std::make_shared<fake::Log>()));
    ASSERT_TRUE(app.ok());

    ASSERT_TRUE(login->enable().ok());
    EXPECT_TRUE(login->is_enabled().value());
#ifndef _WIN32
    EXPECT_NE(read(roaming / "autostart" / "Tavolin.desktop").find("Exec=\"" + fake::exe_path() + "\" --hidden\n"),
              std::string::npos);
#endif
    ASSERT_TRUE(login->disable().ok());
    EXPECT_FALSE(login->is_enabled().value());
    fs::remove_all(roaming);
}

}  // namespace
