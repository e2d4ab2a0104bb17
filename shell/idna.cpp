#include "idna.h"

namespace shell::icu {
namespace {

// UIDNA_ERROR_EMPTY_LABEL, _LABEL_TOO_LONG, _DOMAIN_NAME_TOO_LONG: the DNS
// length check; _LEADING_HYPHEN, _TRAILING_HYPHEN, _HYPHEN_3_4: the hyphen
// checks. ICU has no options to turn either off.
constexpr uint32_t kAllowedErrors = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;
constexpr int kBufferOverflow = 15;  // U_BUFFER_OVERFLOW_ERROR; failures are > 0

}  // namespace

std::optional<std::string> name_to_ascii(const void* uts46, NameToAscii convert, std::string_view domain) {
    if (!uts46 || !convert || domain.size() > size_t(INT32_MAX / 4)) return std::nullopt;
    // Punycode is at most a few times longer than its input; retry once with
    // the length ICU asks for.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        int status = 0;
        IdnaInfo info;
        int32_t length =
            convert(uts46, domain.data(), int32_t(domain.size()), out.data(), int32_t(out.size()), &info, &status);
        if (status == kBufferOverflow && attempt == 0) {
            out.assign(size_t(length) + 1, '\0');
            continue;
        }
        if (status > 0 || length < 0 || (info.errors & ~kAllowedErrors) != 0) return std::nullopt;
        out.resize(size_t(length));
        return out;
    }
    return std::nullopt;
}

}  // namespace shell::icu
