// Reads one JSON request per line on stdin and answers one JSON line each, so
// a node script can hold our URL parser and URL Pattern matcher against the
// reference implementations.
//   {"input": "...", "base": "..."}            -> URL components or {"failure": true}
//   {"pattern": "...", "base": "...", "urls": ["..."]}
//                                              -> pattern components and test() per URL
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/url.h"
#include "shell/urlpattern.h"

namespace {

using nlohmann::json;

json url_components(const shell::Url& u) {
    return {{"href", u.href()},         {"protocol", u.protocol()}, {"host", u.host_with_port()},
            {"hostname", u.hostname()}, {"port", u.port_text()},    {"pathname", u.pathname()},
            {"search", u.search()},     {"hash", u.hash()},         {"origin", u.origin()}};
}

json answer_url(const json& req) {
    std::string input = req.at("input");
    std::optional<shell::Url> base;
    if (req.contains("base") && req["base"].is_string()) {
        auto b = shell::parse_url(req["base"].get<std::string>());
        if (!b) return {{"failure", true}};
        base = *b;
    }
    auto u = shell::parse_url(input, base ? &*base : nullptr);
    if (!u) return {{"failure", true}};
    return url_components(*u);
}

json answer_pattern(const json& req) {
    std::optional<std::string> base;
    if (req.contains("base") && req["base"].is_string()) base = req["base"].get<std::string>();
    auto pattern = shell::UrlPattern::parse(req.at("pattern").get<std::string>(), base);
    if (!pattern) return {{"failure", true}};
    json out = {{"protocol", pattern->protocol()}, {"username", pattern->username()}, {"password", pattern->password()},
                {"hostname", pattern->hostname()}, {"port", pattern->port()},         {"pathname", pattern->pathname()},
                {"search", pattern->search()},     {"hash", pattern->hash()}};
    json results = json::array();
    for (const auto& text : req.value("urls", json::array())) {
        auto u = shell::parse_url(text.get<std::string>());
        // A URL that does not parse matches nothing, as test() with a string has it.
        results.push_back(u ? pattern->test(*u) : false);
    }
    out["results"] = results;
    return out;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json req = json::parse(line);
        json out = req.contains("pattern") ? answer_pattern(req) : answer_url(req);
        std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }
    return 0;
}
