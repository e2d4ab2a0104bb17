// Any input, with and without a base: parsing never crashes, and a parsed
// URL's serialization parses again to the same URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.h"
#include "shell/url.h"

namespace {

void check_stable(const shell::Url& url) {
    std::string href = url.href();
    auto again = shell::parse_url(href);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->href() == href);
    // The getters must hold up on anything the parser produced.
    (void)url.origin();
    (void)url.host_with_port();
    (void)url.pathname();
    (void)url.search();
    (void)url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto url = shell::parse_url(input); url.ok()) check_stable(*url);

    static const auto base = shell::parse_url("https://app.tavolin.com/a/b?q#f");
    if (auto url = shell::parse_url(input, &*base); url.ok()) check_stable(*url);
    static const auto opaque = shell::parse_url("mailto:someone@example.com");
    if (auto url = shell::parse_url(input, &*opaque); url.ok()) check_stable(*url);
    static const auto file = shell::parse_url("file:///C:/dir/x");
    if (auto url = shell::parse_url(input, &*file); url.ok()) check_stable(*url);

    (void)shell::parse_host(input, false);
    (void)shell::parse_host(input, true);
    std::string decoded = shell::percent_decode(input);
    FUZZ_CHECK(decoded.size() <= input.size());
    return 0;
}
