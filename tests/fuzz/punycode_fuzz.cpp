// Punycode decoding (the Windows fallback's check of "xn--" labels): any
// bytes; what comes out is Unicode scalar values only, at least as many as
// the basic part holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz.h"
#include "shell/punycode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = shell::punycode_decode(text);
    if (!decoded) return 0;
    for (char32_t c : *decoded) FUZZ_CHECK(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    size_t delimiter = text.rfind('-');
    if (delimiter != std::string_view::npos && delimiter > 0) {
        FUZZ_CHECK(decoded->size() >= delimiter);
    }
    return 0;
}
