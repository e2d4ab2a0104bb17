// URLs as the WHATWG URL Standard parses and serializes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace shell {

struct Url {
    std::string scheme;  // lower case, without the colon
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialized: domain in ASCII, IPv6 in brackets
    std::optional<uint16_t> port;     // absent for the scheme's default port
    bool opaque_path = false;
    std::vector<std::string> path;  // segments; one element when opaque
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;
    std::string protocol() const;  // "https:"
    std::string hostname() const;
    std::string host_with_port() const;  // the "host" getter
    std::string port_text() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    std::string origin() const;  // "null" for an opaque origin
};

Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace shell
