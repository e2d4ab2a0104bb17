// Start at login on Linux: the entry as GLib's own desktop-entry reader and
// command-line parser see it, and the service on the real backend's folders.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "src/services/autostart.h"
#include "src/services/services.h"
#include "tests/support/bare_app.h"

namespace {

namespace fs = std::filesystem;
namespace xdg = tavolin::services::xdg;

fs::path fresh_folder() {
    char templ[] = "/tmp/tavolin-autostart-XXXXXX";
    EXPECT_NE(mkdtemp(templ), nullptr);
    return templ;
}

// The argument vector a desktop would start: field codes expanded ("%%" is
// the only one we write), then split by GLib's shell rules, as GIO does.
std::vector<std::string> launch_argv(const fs::path& entry) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) return {"<not a valid desktop entry>"};
    std::string exec = g_app_info_get_commandline(G_APP_INFO(info));
    g_object_unref(info);
    std::string expanded;
    for (size_t i = 0; i < exec.size(); ++i) {
        expanded += exec[i];
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    }
    int argc = 0;
    char** argv = nullptr;
    if (!g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) return {"<unparsable: " + expanded + ">"};
    std::vector<std::string> out(argv, argv + argc);
    g_strfreev(argv);
    return out;
}

TEST(LinuxLoginEntry, TheDesktopStartsExactlyTheExecutableWithHiddenStart) {
    fs::path folder = fresh_folder();
    // GLib accepts an entry only when its program exists. (It looks the
    // program up before expanding "%%", so a path with "%" is left out here.)
    for (std::string place : {"bin/tavolin", "My Apps/tavolin", "say \"hi\"/$HOME/`x`/a\\b/t\xC3\xA9",
                              "it's;here|&(x)*?#~<>/tavolin"}) {
        std::string exe = (folder / "apps" / place).string();
        SCOPED_TRACE(exe);
        fs::create_directories(fs::path(exe).parent_path());
        std::ofstream(exe) << "#!/bin/sh\n";
        fs::permissions(exe, fs::perms::owner_all);
        ASSERT_TRUE(xdg::enable(folder, {"Tavolin", exe, {"--hidden"}}).ok());
        EXPECT_EQ(launch_argv(folder / "Tavolin.desktop"), (std::vector<std::string>{exe, "--hidden"}));
    }
    fs::remove_all(folder);
}

TEST(LinuxLoginEntry, ServiceWritesIntoTheConfigFoldersAutostart) {
    fs::path config = fresh_folder();
    const char* old = getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    auto service = tavolin::services::autostart({"--hidden"});
    auto* login = service.get();
    shell::Builder builder;
    builder.add_service(std::move(service));
    auto app = builder.build(bare::context("com.tavolin.test", "Tavolin"), shell::make_backend().value());
    ASSERT_TRUE(app.ok()) << app.error().message;
    ASSERT_TRUE(login->enable().ok());
    fs::path entry = config / "autostart" / "Tavolin.desktop";
    EXPECT_EQ(launch_argv(entry), (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--hidden"}));
    EXPECT_TRUE(login->is_enabled().value());

    // Switched off in the desktop's own settings.
    std::ofstream(entry, std::ios::app) << "X-GNOME-Autostart-enabled=false\n";
    EXPECT_FALSE(login->is_enabled().value());
    ASSERT_TRUE(login->disable().ok());
    EXPECT_FALSE(fs::exists(entry));

    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(config);
}

}  // namespace
