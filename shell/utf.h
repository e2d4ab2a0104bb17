// Text conversions at platform boundaries. Invalid input never fails: each
// unpaired surrogate or invalid sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace shell {

std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// Appends code point c to out as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Whether text is well-formed UTF-16 (no unpaired surrogates).
bool is_valid_utf16(std::u16string_view text);

#ifdef _WIN32
inline std::wstring to_wide(std::string_view text) {
    std::u16string u = utf8_to_utf16(text);
    return std::wstring(u.begin(), u.end());
}
inline std::string from_wide(std::wstring_view text) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

}  // namespace shell
