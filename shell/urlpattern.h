// URL patterns as the WHATWG URL Pattern Standard defines them, built from a
// constructor string ("https://app.example.com/*") and tested against URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "regex.h"
#include "result.h"
#include "url.h"

namespace shell {

class UrlPattern {
public:
    // Parses a constructor string, relative to base when one is given; an
    // error when the string or one of its components is not a valid pattern.
    static Result<UrlPattern> parse(std::string_view input, const std::optional<std::string>& base = std::nullopt,
                                    bool ignore_case = false);

    bool test(const Url& url) const;

    // Each component's normalized pattern string, as the standard's getters give it.
    const std::string& protocol() const { return protocol_.pattern; }
    const std::string& username() const { return username_.pattern; }
    const std::string& password() const { return password_.pattern; }
    const std::string& hostname() const { return hostname_.pattern; }
    const std::string& port() const { return port_.pattern; }
    const std::string& pathname() const { return pathname_.pattern; }
    const std::string& search() const { return search_.pattern; }
    const std::string& hash() const { return hash_.pattern; }

    struct Component {
        std::string pattern;
        Regex regex;
        bool has_regexp_groups = false;
    };

private:
    Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace shell
