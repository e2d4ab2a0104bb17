// A page message: parsed, judged, routed to its service on the runtime.
#include <exception>

#include "acl.h"
#include "bridge.h"
#include "webhost.h"

namespace shell {

namespace {

using json = nlohmann::json;

std::optional<uint32_t> callback_id(const json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
    uint64_t v = it->get<uint64_t>();
    if (v > UINT32_MAX) return std::nullopt;
    return uint32_t(v);
}

}  // namespace

void WebHost::on_message(Window& window, const std::string& page_url, const std::string& text) {
    // What the page-side invoke sends:
    //   {"cmd": "plugin:x|y", "callback": n, "error": n, "payload": {...}}
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;  // nothing to answer to
    auto resolve_id = callback_id(message, "callback");
    auto reject_id = callback_id(message, "error");
    if (!resolve_id || !reject_id) return;

    std::string command;
    if (auto it = message.find("cmd"); it != message.end() && it->is_string()) command = it->get<std::string>();
    json args = json::object();
    if (auto it = message.find("payload"); it != message.end() && !it->is_null()) args = std::move(*it);

    std::set<std::string> duplicates;
    for (auto& d : duplicate_keys(text))
        if (d.rfind("/payload/", 0) == 0) duplicates.insert(d.substr(8));

    Invocation call(app_, command, std::move(args), window.label(), window.document(), *resolve_id, *reject_id,
                    std::move(duplicates));

    if (command.empty()) {
        call.reject("invalid command message: \"cmd\" must be a non-empty string");
        return;
    }
    // The web view carries its window's label. (The judge lets the channel
    // data fetch through for every page.)
    acl::Caller caller = acl::caller_for(window.label(), window.label(), page_url);
    if (!acl::judge(app_.context().access, command, caller)) {
        call.reject(acl::refusal(command));
        return;
    }

    if (!call.args().is_object()) {
        call.reject("invalid args for command `" + call.name() + "`: the arguments must be an object");
        return;
    }

    Service* service = call.service().empty() ? nullptr : app_.service(call.service());
    std::string not_found = "Command " + call.name() + " not found";
    if (!service) {
        call.reject(not_found);
        return;
    }
    AppHandle app = app_;
    app_.spawn([app, service, call, not_found]() mutable {
        try {
            if (!service->handle(app, call)) call.reject(not_found);
        } catch (const std::exception& e) {
            // A service bug must not take a runtime thread down with it.
            call.reject(e.what());
        }
    });
}

}  // namespace shell
