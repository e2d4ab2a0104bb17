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

    bool special() const;
};

Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);
// The scheme's default port, or nothing (file and every non-special scheme).
std::optional<uint16_t> default_port(std::string_view scheme);

// The percent-encode sets of the standard, as predicates over one byte (every
// byte of a multi-byte UTF-8 sequence is in every set).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };
bool in_encode_set(unsigned char c, EncodeSet set);
// UTF-8 percent-encodes every byte of text that is in set.
std::string percent_encode(std::string_view text, EncodeSet set);
// Replaces each "%" followed by two hex digits with the byte they name.
std::string percent_decode(std::string_view text);

// Host parsing on its own (used by the URL Pattern canonicalizers).
Result<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace shell
