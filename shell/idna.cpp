// On Linux, ICU's UTS #46 processing with the URL Standard's options, for the
// whole name (a mapping may itself produce a label separator). On Windows,
// label by label: an ASCII label takes the URL Standard's own fast path (lower
// case), and only labels with other characters, or in Punycode, go to
// IdnToAscii. That keeps ASCII labels its stricter IDNA2008 rules would
// refuse (an underscore, a leading hyphen) as the standard has them.
#include "idna.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "utf.h"
#else
#include <unicode/uidna.h>
#endif

namespace shell {

namespace {

#ifdef _WIN32
std::optional<std::string> label_to_ascii(const std::string& label) {
    std::wstring wide = to_wide(label);
    wchar_t out[256];
    int n = IdnToAscii(0, wide.c_str(), int(wide.size()), out, 256);
    if (n <= 0) return std::nullopt;
    return from_wide(std::wstring_view(out, size_t(n)));
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
#endif

}  // namespace

#ifndef _WIN32
std::optional<std::string> idna_to_ascii(std::string_view domain) {
    // Bidi and joiner checks on, no STD3 rules, non-transitional; the
    // standard's CheckHyphens and VerifyDnsLength are off, which ICU has no
    // options for, so those errors are let through below.
    static UIDNA* const uts46 = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (!uts46 || domain.size() > size_t(INT32_MAX / 4)) return std::nullopt;
    constexpr uint32_t kAllowed = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Punycode is at most a few times longer than its input; retry once with
    // the length ICU asks for.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(uts46, domain.data(), int32_t(domain.size()), out.data(),
                                                int32_t(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(size_t(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kAllowed) != 0) return std::nullopt;
        out.resize(size_t(length));
        return out;
    }
    return std::nullopt;
}
#else
std::optional<std::string> idna_to_ascii(std::string_view domain) {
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
        std::string& label = labels[i];
        if (i) out += '.';
        if (is_ascii(label)) {
            for (char& c : label)
                if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (!label.starts_with("xn--")) {
                out += label;
                continue;
            }
        }
        auto ascii = label_to_ascii(label);
        if (!ascii) return std::nullopt;
        out += *ascii;
    }
    return out;
}
#endif

}  // namespace shell
