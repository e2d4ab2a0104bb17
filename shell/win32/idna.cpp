// Domain names to ASCII on Windows: the system's ICU (Windows 10 1703 and
// later; one icu.dll since 1903, icuuc.dll before), with the URL Standard's
// options as on Linux. Without it, IdnToAscii is no substitute on its own: it
// applies IDNA2008 (IDNA2003 under Wine), passes "xn--" labels through
// unchecked and refuses names the standard maps. So the fallback takes only
// what it can vouch for, and refuses the rest:
// - ASCII labels as the standard has them (lower case);
// - "xn--" labels that decode (our own Punycode decoder) to a label that
//   passes the checks below and that IdnToAscii encodes back to the same text;
// - other labels that need no mapping at all (IdnToAscii leaves them as they
//   are) and pass the same checks.
// The checks cover what IdnToAscii may not: NFC, a letter first (so no
// leading combining mark), and, since the bidi and joiner rules are not
// checked here, no right-to-left or Arabic-number characters and no joiners. So the fallback
// gives the standard's answer or none, never another host.
#include "shell/win32/idna.h"

#include <windows.h>

#include <vector>

#include "shell/idna.h"
#include "shell/punycode.h"
#include "shell/utf.h"

namespace shell {
namespace {

struct SystemIcu {
    const void* uts46 = nullptr;
    icu::NameToAscii convert = nullptr;
};

// Loaded from System32 only: an icu.dll beside the program is not the system's.
SystemIcu load_system_icu() {
    using Open = void*(__cdecl*)(uint32_t options, int* status);
    for (const wchar_t* name : {L"icu.dll", L"icuuc.dll"}) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) continue;
        auto open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(module, "uidna_openUTS46")));
        auto convert = reinterpret_cast<icu::NameToAscii>(
            reinterpret_cast<void*>(GetProcAddress(module, "uidna_nameToASCII_UTF8")));
        int status = 0;
        void* uts46 = open && convert ? open(icu::kUrlOptions, &status) : nullptr;
        if (uts46 && status <= 0) return SystemIcu{uts46, convert};
        FreeLibrary(module);
    }
    return {};
}

constexpr size_t kLongestLabel = 255;  // far beyond DNS's 63; longer ones are refused here

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool is_ascii_points(std::u32string_view s) {
    for (char32_t c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

std::u32string code_points(std::u16string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

std::u16string utf16(std::u32string_view points) {
    std::string utf8;
    for (char32_t c : points) append_utf8(utf8, c);
    return utf8_to_utf16(utf8);
}

// What the bidi and joiner rules, unchecked here, would have to judge; and
// the rest of a label's validity that IdnToAscii may not check.
bool plainly_valid(const std::u16string& label) {
    if (label.empty() || label.size() > kLongestLabel) return false;
    std::wstring wide(label.begin(), label.end());
    if (wide.starts_with(L"xn--") || wide.find(L'.') != std::wstring::npos) return false;
    if (wide.find(L'\x200C') != std::wstring::npos || wide.find(L'\x200D') != std::wstring::npos) return false;
    std::vector<WORD> bidi(wide.size()), marks(wide.size());
    if (!GetStringTypeW(CT_CTYPE2, wide.data(), int(wide.size()), bidi.data()) ||
        !GetStringTypeW(CT_CTYPE3, wide.data(), int(wide.size()), marks.data()))
        return false;
    for (WORD b : bidi)
        if (b == C2_RIGHTTOLEFT || b == C2_ARABICNUMBER) return false;
    // No combining mark first: the system's types do not mark every one of
    // them, so a label must begin with a letter (or an ASCII digit).
    bool ascii_alnum = (wide[0] >= L'a' && wide[0] <= L'z') || (wide[0] >= L'0' && wide[0] <= L'9');
    if (!(marks[0] & C3_ALPHA) && !ascii_alnum) return false;
    return IsNormalizedString(NormalizationC, wide.data(), int(wide.size())) != FALSE;
}

// "xn--" and the label's Punycode, when IdnToAscii takes the label as it is.
std::optional<std::string> encode_unchanged(const std::u16string& label) {
    if (!plainly_valid(label)) return std::nullopt;
    std::wstring wide(label.begin(), label.end());
    wchar_t out[kLongestLabel * 4 + 8];
    int n = IdnToAscii(0, wide.data(), int(wide.size()), out, int(std::size(out)));
    if (n <= 0) return std::nullopt;
    std::string ascii = ascii_lower(from_wide(std::wstring_view(out, size_t(n))));
    if (!ascii.starts_with("xn--")) return std::nullopt;
    auto decoded = punycode_decode(std::string_view(ascii).substr(4));
    if (!decoded || *decoded != code_points(label)) return std::nullopt;
    return ascii;
}

std::optional<std::string> fallback_label(std::string label) {
    if (is_ascii(label)) {
        label = ascii_lower(std::move(label));
        if (!label.starts_with("xn--")) return label;
        if (label.size() > kLongestLabel) return std::nullopt;
        auto decoded = punycode_decode(std::string_view(label).substr(4));
        if (!decoded || is_ascii_points(*decoded)) return std::nullopt;
        auto again = encode_unchanged(utf16(*decoded));
        if (!again || *again != label) return std::nullopt;
        return label;
    }
    // The standard lowers ASCII letters in any label; anything else a label
    // would need mapped is refused here.
    return encode_unchanged(utf8_to_utf16(ascii_lower(std::move(label))));
}

}  // namespace

namespace win32 {

std::optional<std::string> idna_fallback_to_ascii(std::string_view domain) {
    // Label separators: "." and the three full stops the mapping turns into one.
    std::vector<std::string> labels(1);
    for (size_t i = 0; i < domain.size(); ++i) {
        std::string_view rest = domain.substr(i);
        size_t skip = 0;
        if (rest[0] == '.') skip = 1;
        else if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1"))
            skip = 3;
        if (skip) {
            labels.emplace_back();
            i += skip - 1;
        } else {
            labels.back() += domain[i];
        }
    }
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i) out += '.';
        auto ascii = fallback_label(std::move(labels[i]));
        if (!ascii) return std::nullopt;
        out += *ascii;
    }
    return out;
}

}  // namespace win32

std::optional<std::string> idna_to_ascii(std::string_view domain) {
    static const SystemIcu system = load_system_icu();
    if (system.uts46) return icu::name_to_ascii(system.uts46, system.convert, domain);
    return win32::idna_fallback_to_ascii(domain);
}

}  // namespace shell
