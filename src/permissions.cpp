#include "program.h"
#include "shell/urlpattern.h"

namespace tavolin {

namespace {

// What pages may call of the notification service, for the Main window.
const char* const kNotificationCommands[] = {
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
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
    // Ours: a Notification object's close(), and the window.focus() that
    // follows a click on one of the page's toasts.
    "plugin:notification|close",
    "plugin:notification|focus",
};

// The unread badge (the Badging API): the web app's alone.
const char* const kBadgeCommands[] = {
    "plugin:badge|clear",
    "plugin:badge|set",
};

// Links the page takes over (a new-window target, a modifier key) go out
// through this command; without it they would open nothing at all. The
// opener service itself only accepts web, mail and phone addresses from a page.
const char* const kOpenUrlCommand = "plugin:opener|open_url";

}  // namespace

shell::Result<shell::acl::CommandAccessTable> access_table() {
    auto pattern = shell::UrlPattern::parse(kRemotePattern);
    if (!pattern) return shell::Error{"invalid remote URL pattern " + std::string(kRemotePattern) + ": " + pattern.error().message};

    shell::acl::CallContext remote;
    remote.remote = true;
    remote.pattern = std::make_shared<const shell::UrlPattern>(std::move(*pattern));
    remote.pattern_source = kRemotePattern;

    shell::acl::GrantEntry local_main{shell::acl::CallContext{}, {kMainLabel}, {}, std::nullopt};
    shell::acl::GrantEntry remote_main{remote, {kMainLabel}, {}, std::nullopt};

    shell::acl::CommandAccessTable table;
    for (const char* command : kNotificationCommands) table.allowed[command] = {local_main, remote_main};
    table.allowed[kOpenUrlCommand] = {remote_main};
    for (const char* command : kBadgeCommands) table.allowed[command] = {remote_main};
    return table;
}

}  // namespace tavolin
