// Interim: the WebHost's answers until the local origin lands.
// Navigations ask the window's hook; nothing else is served.
#include "shell/url.h"
#include "shell/webhost.h"

namespace shell {

LocalResponse WebHost::on_local_request(const std::string&, const std::string&) const {
    LocalResponse r;
    r.status = 404;
    r.content_type = "text/plain";
    return r;
}

bool WebHost::on_navigation(const WindowConfig& config, const std::string& url) const {
    auto parsed = parse_url(url);
    if (!parsed || !config.on_navigation) return true;
    return config.on_navigation(parsed.value());
}

}  // namespace shell
