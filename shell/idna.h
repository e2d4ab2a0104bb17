// Domain names to their ASCII form, through the platform's IDNA support.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// UTS #46 ToASCII of a UTF-8 domain as the URL Standard asks for it:
// non-transitional mapping, no hyphen checks, no STD3 rules, no DNS length
// check, bidi and joiner checks on. Nothing when the name is not valid.
// One definition per platform (shell/gtk/idna.cpp, shell/win32/idna.cpp).
std::optional<std::string> idna_to_ascii(std::string_view domain);

// ICU's UTS #46 processing, as both platforms reach it (the system's ICU on
// Windows, the distribution's on Linux): its C API's types and constants.
namespace icu {

struct IdnaInfo {  // UIDNAInfo
    int16_t size = sizeof(IdnaInfo);
    int8_t is_transitional_different = 0;
    int8_t reserved_b3 = 0;
    uint32_t errors = 0;
    int32_t reserved_i2 = 0;
    int32_t reserved_i3 = 0;
};
static_assert(sizeof(IdnaInfo) == 16);

// UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
// UIDNA_NONTRANSITIONAL_TO_UNICODE
inline constexpr uint32_t kUrlOptions = 0x4 | 0x8 | 0x10 | 0x20;

// uidna_nameToASCII_UTF8 with its UIDNA* and UErrorCode* as opaque pointers.
using NameToAscii = int32_t (*)(const void* uts46, const char* name, int32_t length, char* dest, int32_t capacity,
                                IdnaInfo* info, int* status);

// The name through convert, with the errors of the checks the URL Standard
// turns off let through.
std::optional<std::string> name_to_ascii(const void* uts46, NameToAscii convert, std::string_view domain);

}  // namespace icu
}  // namespace shell
