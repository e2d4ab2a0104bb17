// The text conversions at platform boundaries: any bytes as UTF-8, and the
// same bytes as UTF-16 code units. Output is always well formed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz.h"
#include "shell/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::string clean = shell::sanitize_utf8(bytes);
    FUZZ_CHECK(shell::sanitize_utf8(clean) == clean);
    std::u16string wide = shell::utf8_to_utf16(bytes);
    FUZZ_CHECK(shell::is_valid_utf16(wide));
    FUZZ_CHECK(shell::utf16_to_utf8(wide) == clean);
    FUZZ_CHECK(shell::utf8_to_utf16(clean) == wide);

    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    std::string narrow = shell::utf16_to_utf8(units);
    FUZZ_CHECK(shell::sanitize_utf8(narrow) == narrow);
    std::u16string back = shell::utf8_to_utf16(narrow);
    FUZZ_CHECK(shell::is_valid_utf16(back));
    if (shell::is_valid_utf16(units)) FUZZ_CHECK(back == units);
    return 0;
}
