// Which page may run which command.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class UrlPattern;

// Whether url lies on one of the Shell's own origins: the local asset origin
// that serves the start page and the bridge's origin. On Windows they are
// http://ossel.localhost and http://ipc.localhost; on Linux the "ossel" and
// "ipc" URI schemes (which Windows never loads, so they count there too).
bool is_local_url(std::string_view url);
}

namespace shell::acl {

struct CallContext {
    bool remote = false;
    // Remote only: the parsed pattern and the text it was parsed from.
    std::shared_ptr<const UrlPattern> pattern;
    std::string pattern_source;
};

struct GrantEntry {
    CallContext context;
    std::vector<std::string> windows;   // glob patterns over window labels
    std::vector<std::string> webviews;  // glob patterns over web-view labels
    std::optional<std::string> scope;
};

struct CommandAccessTable {
    std::map<std::string, std::vector<GrantEntry>> allowed;
    std::map<std::string, std::vector<GrantEntry>> denied;
};

}  // namespace shell::acl

namespace shell::acl {

// Who sends a command: the calling window and web view, and where the page
// came from (local: one of the Shell's own origins; otherwise its URL).
struct Caller {
    std::string window;
    std::string webview;
    bool local = false;
    std::string url;
};

// The grants that let caller run command, or nothing when it is refused.
std::optional<std::vector<const GrantEntry*>> judge(const CommandAccessTable& table, std::string_view command,
                                                    const Caller& caller);

// The text a refused page receives.
std::string refusal(std::string_view command);

// The Shell's own command that hands streamed channel data to a page. It is
// not judged: every page that holds a channel may collect its data.
inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

// A caller as the bridge sees it: local when page_url is on one of the
// Shell's own origins (is_local_url), remote with page_url otherwise.
Caller caller_for(std::string window, std::string webview, std::string page_url);

}  // namespace shell::acl
