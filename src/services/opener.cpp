#include "opener.h"

#include "services.h"
#include "shell/bridge.h"
#include "shell/platform.h"
#include "shell/url.h"

namespace embedded {
extern const uint8_t js_link_interception[];
extern const size_t js_link_interception_size;
}  // namespace embedded

namespace tavolin::services {

shell::Result<std::string> openable_url(std::string_view text) {
    auto url = shell::parse_url(text);
    if (!url) return shell::Error{"Not allowed to open url " + std::string(text) + ": it is not a valid URL"};
    const std::string& scheme = url->scheme;
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
        return shell::Error{"Not allowed to open url " + std::string(text) +
                            ": only http, https, mailto and tel addresses may be opened"};
    // The parsed form: what the system sees is exactly what was judged.
    return url->href();
}

std::vector<std::string> OpenerService::init_scripts() const {
    return {std::string(reinterpret_cast<const char*>(embedded::js_link_interception),
                        embedded::js_link_interception_size)};
}

bool OpenerService::handle(shell::AppHandle& app, shell::Invocation& call) {
    if (call.name() != "open_url") return false;
    auto url = call.args().find("url");
    if (url == call.args().end()) {
        call.reject("command open_url missing required key url");
        return true;
    }
    if (!url->is_string()) {
        call.reject("invalid args `url` for command `open_url`: invalid type: " + std::string(url->type_name()) +
                    ", expected a string");
        return true;
    }
    auto with = call.args().find("with");
    if (with != call.args().end() && !with->is_null()) {
        // A page never picks the program that runs.
        call.reject("Not allowed to open url " + url->get<std::string>() + " with a program chosen by the page");
        return true;
    }
    auto target = openable_url(url->get<std::string>());
    if (!target) {
        call.reject(target.error().message);
        return true;
    }
    // The system's launchers expect the UI thread (a single-threaded apartment on Windows).
    app.post([call, address = target.value()]() mutable {
        shell::Status opened = shell::system_open(address, std::nullopt);
        if (opened)
            call.resolve(nullptr);
        else
            call.reject(opened.error().message);
    });
    return true;
}

std::unique_ptr<shell::Service> opener() { return std::make_unique<OpenerService>(); }

}  // namespace tavolin::services
