// Interim answers of the WebHost, so that the Linux app links and runs before
// the local origin lands. They are weak: the real
// definitions replace them as soon as they are linked in, and this file goes
// then. Navigations ask the window's hook; nothing else is served yet.
#include "shell/url.h"
#include "shell/webhost.h"

namespace shell {

__attribute__((weak)) LocalResponse WebHost::on_local_request(const std::string&, const std::string&) const {
    LocalResponse r;
    r.status = 404;
    r.content_type = "text/plain";
    return r;
}

__attribute__((weak)) bool WebHost::on_navigation(const WindowConfig& config, const std::string& url) const {
    auto parsed = parse_url(url);
    if (!parsed || !config.on_navigation) return true;
    return config.on_navigation(parsed.value());
}

}  // namespace shell
