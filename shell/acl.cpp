/*
 * Decides whether a page may run a command by matching its caller against the allow and deny
 * entries of a command access table. caller_for classifies the page URL once with is_local_url.
 * judge then refuses if any deny entry's context matches. Otherwise it returns the allow entries
 * whose context and labels both match.
 */
#include "acl.h"

#include "glob.h"
#include "url.h"
#include "urlpattern.h"

namespace shell {

bool is_local_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return false;
    if (url->scheme == "ossel" || url->scheme == "ipc") return true;
#ifdef _WIN32
    // Only the web view's interception answers these hosts, and only on the
    // default port; on Linux they would be whatever listens on loopback.
    if (url->scheme == "http" && !url->port && (url->host == "ossel.localhost" || url->host == "ipc.localhost"))
        return true;
#endif
    return false;
}

namespace acl {

namespace {

// A non-remote context matches exactly the local callers; a remote one needs a non-local caller, a
// parsed page URL and a pattern that accepts it.
bool context_matches(const CallContext& context, const Caller& caller, const std::optional<Url>& page) {
    if (!context.remote) return caller.local;
    if (caller.local || !page || !context.pattern) return false;
    return context.pattern->test(*page);
}

// One matching glob in either list is enough; an entry with both lists empty matches no caller.
bool labels_match(const GrantEntry& entry, const Caller& caller) {
    for (const auto& p : entry.webviews)
        if (glob_match(p, caller.webview)) return true;
    for (const auto& p : entry.windows)
        if (glob_match(p, caller.window)) return true;
    return false;
}

}  // namespace

std::optional<std::vector<const GrantEntry*>> judge(const CommandAccessTable& table, std::string_view command,
                                                    const Caller& caller) {
    // An empty grant list still counts as allowed, unlike nullopt.
    if (command == kChannelFetchCommand) return std::vector<const GrantEntry*>{};

    // A page URL that does not parse matches no remote pattern.
    std::optional<Url> page;
    if (!caller.local) {
        auto parsed = parse_url(caller.url);
        if (parsed) page = std::move(*parsed);
    }

    const std::string key(command);
    // Deny entries are judged by context alone, with no label check.
    if (auto denied = table.denied.find(key); denied != table.denied.end())
        for (const auto& entry : denied->second)
            if (context_matches(entry.context, caller, page)) return std::nullopt;

    auto allowed = table.allowed.find(key);
    if (allowed == table.allowed.end()) return std::nullopt;
    std::vector<const GrantEntry*> kept;
    for (const auto& entry : allowed->second)
        if (context_matches(entry.context, caller, page) && labels_match(entry, caller)) kept.push_back(&entry);
    // An allowed result therefore always carries at least one grant.
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

Caller caller_for(std::string window, std::string webview, std::string page_url) {
    Caller c;
    c.window = std::move(window);
    c.webview = std::move(webview);
    // Classified before page_url is moved into the caller.
    c.local = is_local_url(page_url);
    c.url = std::move(page_url);
    return c;
}

}  // namespace acl

}  // namespace shell
