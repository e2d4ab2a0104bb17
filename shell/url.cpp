// Interim: absolute URLs of the simplest form only, until the full parser lands.
#include "url.h"

namespace shell {

std::string Url::protocol() const { return scheme + ":"; }
std::string Url::hostname() const { return host.value_or(""); }
std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }
std::string Url::host_with_port() const { return hostname() + (port ? ":" + port_text() : ""); }
std::string Url::pathname() const {
    if (opaque_path) return path.empty() ? "" : path[0];
    std::string out;
    for (auto& s : path) out += "/" + s;
    return out;
}
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }
std::string Url::origin() const { return host ? scheme + "://" + host_with_port() : "null"; }
std::string Url::href() const {
    std::string out = protocol();
    if (host) out += "//" + host_with_port();
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Result<Url> parse_url(std::string_view input, const Url*) {
    Url u;
    size_t colon = input.find(':');
    if (colon == std::string_view::npos || colon == 0) return Error{"invalid URL"};
    u.scheme = std::string(input.substr(0, colon));
    std::string_view rest = input.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        u.host = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? "" : rest.substr(end);
        if (rest.empty() || rest[0] != '/') u.path.push_back("");
        while (!rest.empty() && rest[0] == '/') {
            rest.remove_prefix(1);
            size_t e = rest.find_first_of("/?#");
            u.path.emplace_back(rest.substr(0, e));
            rest = e == std::string_view::npos ? "" : rest.substr(e);
        }
    } else {
        u.opaque_path = true;
        size_t e = rest.find_first_of("?#");
        u.path.emplace_back(rest.substr(0, e));
        rest = e == std::string_view::npos ? "" : rest.substr(e);
    }
    if (!rest.empty() && rest[0] == '?') {
        size_t e = rest.find('#');
        u.query = std::string(rest.substr(1, e == std::string_view::npos ? rest.npos : e - 1));
        rest = e == std::string_view::npos ? "" : rest.substr(e);
    }
    if (!rest.empty() && rest[0] == '#') u.fragment = std::string(rest.substr(1));
    return u;
}

}  // namespace shell
