// Label by label: an ASCII label takes the URL Standard's own fast path
// (lower case), and only labels with other characters, or in Punycode, go to
// the platform (libidn2 on Linux, IdnToAscii on Windows). That keeps ASCII
// labels the platform's stricter IDNA2008 rules would refuse (an underscore,
// a leading hyphen) as the standard has them.
#include "idna.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "utf.h"
#else
#include <idn2.h>

#include <cstdlib>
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
#else
std::optional<std::string> label_to_ascii(const std::string& label) {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(label.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) return std::nullopt;
    std::string result(out);
    idn2_free(out);
    return result;
}
#endif

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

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

}  // namespace shell
