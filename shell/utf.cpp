/*
 * Converts text between UTF-8 and UTF-16 and never fails. next_utf8 is the only decoder;
 * utf8_to_utf16 and sanitize_utf8 loop it over their input, and append_utf8 writes each code point
 * out. A bad UTF-8 sequence becomes one U+FFFD for its longest valid prefix. On the UTF-16 side,
 * only a high surrogate directly followed by a low one forms a pair.
 */
#include "utf.h"

#include <cstdint>

namespace shell {
namespace {


constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; maximal-subpart replacement
// as the WHATWG and Unicode recommend.
char32_t next_utf8(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t b0 = byte(i++);
    if (b0 < 0x80) return b0;
    int need;
    char32_t c;
    // This range applies to the first continuation byte only. The lead byte narrows it below,
    // which refuses overlong forms, surrogates and code points past U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only encode overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < need; ++k) {
        if (i >= text.size()) return kReplacement;
        uint8_t b = byte(i);
        // i is not advanced here, so the offending byte is read again as a lead. For example, E0
        // 80 gives two U+FFFD: one for E0 and one for the stray 80.
        if (b < lo || b > hi) return kReplacement;
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (b & 0x3F);
        ++i;
    }
    return c;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and both units
        // are consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        append_utf8(out, c);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = next_utf8(text, i);
        // A code point above the BMP is split back into a surrogate pair, the inverse of the
        // joining in utf16_to_utf8.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) append_utf8(out, next_utf8(bytes, i));
    return out;
}

bool is_valid_utf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace shell
