// Who may run which command (the permission table and its judge) and where
// the Main window may go (the navigation policy).
#include <gtest/gtest.h>

#include "build_config.h"
#include "fake_platform.h"
#include "shell/acl.h"
#include "shell/app_state.h"
#include "shell/url.h"
#include "shell/urlpattern.h"
#include "src/program.h"

namespace {

using shell::acl::Caller;

// The three origins the policies are built on, each made from a host the build configuration
// supplies; only kApp over https on the default port is granted the remote commands in the judge
// cases below.
const std::string kApp = std::string("https://") + TAVOLIN_APP_HOST;
const std::string kWww = std::string("https://") + TAVOLIN_WWW_HOST;
const std::string kApex = std::string("https://") + TAVOLIN_APEX_HOST;
#ifdef _WIN32
// The Main window's local page: on Windows the shell's own origin is an http host under localhost,
// elsewhere its own scheme, which is why LocalOrigin accepts the http form only on Windows.
const std::string kLocalPage = "http://ossel.localhost/index.html";
#else
const std::string kLocalPage = "ossel://localhost/index.html";
#endif

// Built once on first use and shared by the judge tests; it dereferences the result unchecked, so
// the AccessTable test is the one that checks that building the table succeeds.
const shell::acl::CommandAccessTable& table() {
    static const shell::acl::CommandAccessTable t = *tavolin::access_table();
    return t;
}

TEST(AccessTable, HoldsTheNotificationCommandsAndTheWebAppsOwnGrants) {
    auto result = tavolin::access_table();
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto& t = *result;
    EXPECT_TRUE(t.denied.empty());
    std::vector<std::string> keys;
    for (const auto& [command, entries] : t.allowed) keys.push_back(command);
    // Kept in sorted order, so the comparison holds only if the table's allowed map hands its
    // commands back sorted.
    const std::vector<std::string> expected = {
        "plugin:badge|clear",
        "plugin:badge|set",
        "plugin:notification|batch",
        "plugin:notification|cancel",
        "plugin:notification|check_permissions",
        "plugin:notification|close",
        "plugin:notification|create_channel",
        "plugin:notification|delete_channel",
        "plugin:notification|focus",
        "plugin:notification|get_active",
        "plugin:notification|get_pending",
        "plugin:notification|is_permission_granted",
        "plugin:notification|list_channels",
        "plugin:notification|notify",
        "plugin:notification|permission_state",
        "plugin:notification|register_action_types",
        "plugin:notification|register_listener",
        "plugin:notification|remove_active",
        "plugin:notification|remove_listener",
        "plugin:notification|request_permission",
        "plugin:notification|show",
        "plugin:opener|open_url",
    };
    EXPECT_EQ(keys, expected);
    for (const auto& [command, entries] : t.allowed) {
        SCOPED_TRACE(command);
        // The web app's alone: opening links and the badge.
        const bool web_app_only = command == "plugin:opener|open_url" || command.rfind("plugin:badge|", 0) == 0;
        // Each shared command has a local entry at index 0 and a remote one at index 1; open_url
        // and the badge commands have just the remote one, so for them i is 0 yet remote is still
        // true.
        ASSERT_EQ(entries.size(), web_app_only ? 1u : 2u);
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            const bool remote = web_app_only || i == 1;
            EXPECT_EQ(e.context.remote, remote);
            EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
            EXPECT_TRUE(e.webviews.empty());
            EXPECT_FALSE(e.scope.has_value());
            // Remote entries carry the compiled pattern whose hostname is the app host; local
            // entries carry none and are matched by the page being local.
            if (remote) {
                EXPECT_EQ(e.context.pattern_source, tavolin::kRemotePattern);
                ASSERT_TRUE(e.context.pattern);
                EXPECT_EQ(e.context.pattern->hostname(), TAVOLIN_APP_HOST);
            } else {
                EXPECT_FALSE(e.context.pattern);
            }
        }
    }
}

TEST(AccessJudge, DecidesByCommandWindowAndPageOrigin) {
    struct Case {
        std::string command, window, page;
        bool allowed;
    };
    const std::string notify = "plugin:notification|notify";
    const std::string open_url = "plugin:opener|open_url";
    // The remote grant admits only https on the app host at the default port, where an explicit
    // :443 is the same origin; plain http, www, the apex, port 8443, a host that merely starts
    // with the app host, and a path holding it are refused. Window labels are matched exactly and
    // case matters. The channel fetch command passes from any window and any page.
    const Case cases[] = {
        {notify, "main", kApp + "/", true},
        {notify, "main", kApp + "/inbox/42?tab=all#m1", true},
        {notify, "main", kApp + ":443/", true},
        {notify, "main", kLocalPage, true},
        {notify, "main", "http://" + std::string(TAVOLIN_APP_HOST) + "/", false},
        {notify, "main", kWww + "/", false},
        {notify, "main", kApex + "/", false},
        {notify, "main", kApp + ":8443/", false},
        {notify, "main", kApp + ".evil.example/", false},
        {notify, "main", "https://evil.example/" + std::string(TAVOLIN_APP_HOST), false},
        {notify, "main", "https://127.0.0.1/", false},
        {notify, "main", "https://[::1]/", false},
        {notify, "main", "about:blank", false},
        {notify, "main", "data:text/html,x", false},
        {notify, "main", "not a url", false},
        {notify, "settings", kApp + "/", false},
        {notify, "Main", kApp + "/", false},
        {notify, "", kLocalPage, false},
        {"plugin:notification|batch", "main", kApp + "/", true},
        {"plugin:notification|request_permission", "main", kApp + "/", true},
        {"plugin:autostart|enable", "main", kApp + "/", false},
        {"plugin:autostart|enable", "main", kLocalPage, false},
        {"plugin:window-state|save_window_state", "main", kApp + "/", false},
        {"plugin:window-state|save_window_state", "main", kLocalPage, false},
        {"plugin:notification|NOTIFY", "main", kApp + "/", false},
        {"notification|notify", "main", kApp + "/", false},
        {open_url, "main", kApp + "/", true},
        {open_url, "main", kLocalPage, false},
        {open_url, "main", kWww + "/", false},
        {open_url, "other", kApp + "/", false},
        {std::string(shell::acl::kChannelFetchCommand), "anything", "https://evil.example/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " from window '" + c.window + "' on " + c.page);
        // The label is passed both as the window and as the web view, which is what a single-view
        // window presents.
        auto grants = shell::acl::judge(table(), c.command, shell::acl::caller_for(c.window, c.window, c.page));
        EXPECT_EQ(grants.has_value(), c.allowed);
    }
}

TEST(AccessJudge, CarriesOnlyTheEntriesThatMatched) {
    const std::string notify = "plugin:notification|notify";
    // judge returns only the entries that matched: a page on the app host matches the remote entry
    // alone, the local page only the local one, so each list has one element.
    auto remote = shell::acl::judge(table(), notify, shell::acl::caller_for("main", "main", kApp + "/"));
    ASSERT_TRUE(remote && remote->size() == 1);
    EXPECT_TRUE((*remote)[0]->context.remote);
    auto local = shell::acl::judge(table(), notify, shell::acl::caller_for("main", "main", kLocalPage));
    ASSERT_TRUE(local && local->size() == 1);
    EXPECT_FALSE((*local)[0]->context.remote);
}

TEST(AccessJudge, DeniedEntriesWinAndWebViewGlobsCount) {
    shell::acl::CommandAccessTable t = table();
    // The remote grant is copied, so a caller on kApp still matches its context once its window
    // list is emptied.
    auto grant = t.allowed.at("plugin:notification|notify")[1];
    // A web-view pattern alone admits a caller from any window.
    grant.windows = {};
    grant.webviews = {"pane-*"};
    t.allowed["plugin:x|y"] = {grant};
    EXPECT_TRUE(shell::acl::judge(t, "plugin:x|y", shell::acl::caller_for("other", "pane-1", kApp + "/")));
    // Refused because the web view "main" does not match "pane-*" and the grant names no windows.
    EXPECT_FALSE(shell::acl::judge(t, "plugin:x|y", shell::acl::caller_for("main", "main", kApp + "/")));
    // The same grant placed under denied now refuses the caller it admitted two lines above: a
    // denied match overrides any allowed one.
    t.denied["plugin:x|y"] = {grant};
    EXPECT_FALSE(shell::acl::judge(t, "plugin:x|y", shell::acl::caller_for("other", "pane-1", kApp + "/")));
}

TEST(AccessJudge, RefusalText) {
    EXPECT_EQ(shell::acl::refusal("plugin:notification|notify"), "Command plugin:notification|notify not allowed by ACL");
}

TEST(LocalOrigin, TheShellsOwnOriginsOnly) {
    EXPECT_TRUE(shell::is_local_url("ossel://localhost/index.html"));
    EXPECT_TRUE(shell::is_local_url("ipc://localhost/"));
    // The ossel scheme counts even with no host; on Windows the http forms count whatever the
    // hostname's case, but not with a port, over https, as a suffix of a longer host, or as bare
    // localhost.
    EXPECT_TRUE(shell::is_local_url("ossel:index.html"));
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    EXPECT_EQ(shell::is_local_url("http://ossel.localhost/"), windows);
    EXPECT_EQ(shell::is_local_url("http://IPC.localhost/x"), windows);
    EXPECT_FALSE(shell::is_local_url("http://ossel.localhost:8080/"));
    EXPECT_FALSE(shell::is_local_url("https://ossel.localhost/"));
    EXPECT_FALSE(shell::is_local_url("http://ossel.localhost.evil.example/"));
    EXPECT_FALSE(shell::is_local_url("http://localhost/"));
    EXPECT_FALSE(shell::is_local_url(kApp + "/"));
    EXPECT_FALSE(shell::is_local_url(""));
}

// ---- Navigation policy -------------------------------------------------------

TEST(Navigation, AllowedHostsStayEverythingWebOrMailGoesOut) {
    struct Case {
        std::string url;
        bool stays;
        bool handed_out;
    };
    const std::string app_host = TAVOLIN_APP_HOST;
    // stays is the hook's answer for the Main window; handed_out says the URL must also reach the
    // fake opener. The allowed hosts stay on any scheme and port, other hosts (even under the
    // apex) and mailto go out, and schemes such as about, data, tel, blob and file stay without
    // being opened.
    const Case cases[] = {
        {kApp + "/", true, false},
        {kApex + "/about", true, false},
        {kWww + "/pricing", true, false},
        {"http://" + app_host + ":8080/x", true, false},
        {"HTTPS://" + app_host + "/", true, false},
        {"https://other." + std::string(TAVOLIN_APEX_HOST) + "/", false, true},
        {"https://accounts.example.com/signin?next=x", false, true},
        {"http://example.com/", false, true},
        {"https://127.0.0.1/", false, true},
        {"http://[::1]/", false, true},
        {"mailto:someone@example.com?subject=Hi", false, true},
        {"about:blank", true, false},
        {"data:text/html,<p>x</p>", true, false},
        {"tel:+15550100", true, false},
        {"blob:" + kApp + "/1234", true, false},
        {"file:///etc/passwd", true, false},
        {"ossel://localhost/index.html", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = shell::parse_url(c.url);
        ASSERT_TRUE(url.ok());
        // The fake opener records what was handed out, so it is cleared for each case.
        fake::opened().clear();
        EXPECT_EQ(tavolin::on_navigation(*url), c.stays);
        // What is handed out is the parsed href, not the text as written.
        if (c.handed_out) EXPECT_EQ(fake::opened(), std::vector<std::string>{url->href()});
        else EXPECT_TRUE(fake::opened().empty());
    }
}

TEST(Navigation, TheHostAskedUnlessTheAddressDoesNotParse) {
    shell::WebHost host{shell::AppHandle(std::make_shared<shell::AppHandle::State>())};
    shell::WindowConfig config;
    // With no hook set, every navigation is let through.
    EXPECT_TRUE(host.on_navigation(config, "https://anywhere.example/"));
    std::vector<std::string> asked;
    config.on_navigation = [&](const shell::Url& u) {
        asked.push_back(u.href());
        return false;
    };
    EXPECT_FALSE(host.on_navigation(config, "HTTPS://Anywhere.Example"));
    // An address that does not parse is allowed without asking the hook, which is why asked holds
    // one URL after three calls.
    EXPECT_TRUE(host.on_navigation(config, "https://a b/"));
    EXPECT_TRUE(host.on_navigation(config, "not a url"));
    EXPECT_EQ(asked, std::vector<std::string>{"https://anywhere.example/"});
}

TEST(Navigation, ARetrysHopsAreAskedQuietly) {
    shell::WebHost host{shell::AppHandle(std::make_shared<shell::AppHandle::State>())};
    shell::WindowConfig config;
    config.on_navigation = tavolin::on_navigation;
    config.is_own_page = tavolin::is_service_page;
    fake::opened().clear();
    // With is_own_page set, a retry's hops are answered by it alone: the service's pages, even on
    // another port, pass and the rest are refused, and nothing goes to the opener.
    EXPECT_TRUE(host.on_retry_navigation(config, kApp + "/login"));
    EXPECT_TRUE(host.on_retry_navigation(config, "http://" + std::string(TAVOLIN_WWW_HOST) + ":8080/"));
    for (const std::string url : {"https://portal.example/login", "mailto:a@example.com", "about:blank", "not a url"})
        EXPECT_FALSE(host.on_retry_navigation(config, url)) << url;
    EXPECT_TRUE(fake::opened().empty());
    // A window without the quiet question asks its hook.
    config.is_own_page = nullptr;
    // Without it the retry falls back to the navigation hook, which hands the URL out and refuses
    // it.
    EXPECT_FALSE(host.on_retry_navigation(config, "https://portal.example/login"));
    EXPECT_EQ(fake::opened(), std::vector<std::string>{"https://portal.example/login"});
}

}  // namespace
