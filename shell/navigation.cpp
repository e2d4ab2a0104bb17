#include "url.h"
#include "webhost.h"

namespace shell {

bool WebHost::on_navigation(const WindowConfig& config, const std::string& url) const {
    auto parsed = parse_url(url);
    // The engine has its own parser; what ours cannot read is left to it.
    if (!parsed) return true;
    if (!config.on_navigation) return true;
    return config.on_navigation(*parsed);
}

bool WebHost::on_retry_navigation(const WindowConfig& config, const std::string& url) const {
    if (!config.is_own_page) return on_navigation(config, url);
    auto parsed = parse_url(url);
    return parsed && config.is_own_page(*parsed);
}

}  // namespace shell
