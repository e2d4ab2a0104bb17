// Input: a pattern and a URL separated by the first newline. The pattern is
// parsed (with and without a base, case-folded or not) and tested against the
// URL; nothing may crash or run away.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/url.h"
#include "shell/urlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Patterns compile to an automaton whose size grows with the input; keep
    // inputs to what a permission file could sensibly hold.
    if (size > 2048) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    std::string_view pattern = input.substr(0, cut);
    std::string_view address = cut == std::string_view::npos ? "https://app.tavolin.com/x?y#z" : input.substr(cut + 1);

    auto url = shell::parse_url(address);
    for (bool ignore_case : {false, true}) {
        auto p = shell::UrlPattern::parse(pattern, std::nullopt, ignore_case);
        if (p.ok() && url.ok()) (void)p->test(*url);
        auto q = shell::UrlPattern::parse(pattern, std::string("https://app.tavolin.com/base/"), ignore_case);
        if (q.ok() && url.ok()) (void)q->test(*url);
    }
    return 0;
}
