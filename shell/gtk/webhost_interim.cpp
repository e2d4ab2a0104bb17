// Interim answers of the WebHost, so that the Linux app links and runs before
// the command bridge, the local origin and the navigation check land. Each
// one steps aside by itself once the file with the real definition is in the
// tree: a definition left here would otherwise win the link silently (the
// linker takes no archive member for a symbol that is already defined).
// This file goes once all three are in.
#include "shell/url.h"
#include "shell/webhost.h"

namespace shell {

#if !__has_include("shell/bridge_message.cpp")
void WebHost::on_message(Window&, const std::string&, const std::string&) {}
#endif

#if !__has_include("shell/local_origin.cpp")
LocalResponse WebHost::on_local_request(const std::string&, const std::string&) const {
    LocalResponse r;
    r.status = 404;
    r.content_type = "text/plain";
    return r;
}
#endif

#if !__has_include("shell/navigation.cpp")
bool WebHost::on_navigation(const WindowConfig& config, const std::string& url) const {
    auto parsed = parse_url(url);
    if (!parsed || !config.on_navigation) return true;
    return config.on_navigation(parsed.value());
}
#endif

}  // namespace shell
