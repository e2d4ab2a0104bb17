// Domain names to ASCII on Linux: the distribution's ICU, for the whole name
// (a mapping may itself produce a label separator).
#include "shell/idna.h"

#include <unicode/uidna.h>

namespace shell {
namespace {

static_assert(sizeof(UIDNAInfo) == sizeof(icu::IdnaInfo));
static_assert((UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
               UIDNA_NONTRANSITIONAL_TO_UNICODE) == icu::kUrlOptions);
static_assert(U_BUFFER_OVERFLOW_ERROR == 15);

int32_t convert(const void* uts46, const char* name, int32_t length, char* dest, int32_t capacity,
                icu::IdnaInfo* info, int* status) {
    UErrorCode code = U_ZERO_ERROR;
    UIDNAInfo got = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(static_cast<const UIDNA*>(uts46), name, length, dest, capacity, &got, &code);
    info->errors = got.errors;
    *status = code;
    return n;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain) {
    static UIDNA* const uts46 = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(icu::kUrlOptions, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return icu::name_to_ascii(uts46, convert, domain);
}

}  // namespace shell
