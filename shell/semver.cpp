/*
 * Parses a strict semantic version by splitting off build metadata at the first '+', then the
 * pre-release at the first '-' of what remains, and reading the three dot-separated numbers left;
 * for "1.2.3-rc.1+b.05", build is "b.05", pre is "rc.1" and the core is "1.2.3".
 */
#include "semver.h"

#include <charconv>

namespace shell {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool valid_identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty()) return false;
        for (char c : id) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        // Only the pre-release rule rejects an all-digit identifier with a leading zero: "01"
        // fails, while "0" and "0a" pass.
        if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool parse_number(std::string_view s, uint64_t& out) {
    // from_chars also fails past the range of uint64_t, so an overflowing field is refused rather
    // than wrapped.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    Version v;
    std::string_view core = text;
    if (size_t plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return Error{"invalid build metadata in version \"" + std::string(text) + "\""};
        core = core.substr(0, plus);
    }
    if (size_t dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return Error{"invalid pre-release in version \"" + std::string(text) + "\""};
        core = core.substr(0, dash);
    }
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        size_t dot = core.find('.');
        std::string_view field = i < 2 ? core.substr(0, dot) : core;
        if ((i < 2 && dot == std::string_view::npos) || !parse_number(field, *parts[i]))
            return Error{"invalid version \"" + std::string(text) + "\""};
        if (i < 2) core = core.substr(dot + 1);
    }
    return v;
}

}  // namespace shell
