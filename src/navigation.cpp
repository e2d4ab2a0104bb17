#include "program.h"
#include "services/opener.h"
#include "shell/log.h"
#include "shell/url.h"

namespace tavolin {

bool is_service_page(const shell::Url& url) {
    static const char* const allowed_hosts[] = {TAVOLIN_APP_HOST, TAVOLIN_APEX_HOST, TAVOLIN_WWW_HOST};
    if (url.host)
        for (const char* host : allowed_hosts)
            if (*url.host == host) return true;
    return false;
}

bool on_navigation(const shell::Url& url) {
    if (is_service_page(url)) return true;

    for (const char* scheme : {"https", "http", "mailto"}) {
        if (url.scheme == scheme) {
            // Whether the system managed to open it changes nothing here: the
            // window stays where it is either way.
            std::string target = services::without_attachments(url.href());
            if (auto st = shell::system_open(target, std::nullopt); !st)
                shell::log("the system did not open ", shell::log_address(target), ": ",
                           shell::hide_address(st.error().message, target));
            return false;
        }
    }
    return true;
}

}  // namespace tavolin
