/* A stand-in for Windows' icu.dll under Wine, which has none: a Wine library
 * whose two exports are the system ICU's own C functions, by their plain
 * names as Windows exports them, handed to the distribution's ICU. It lets
 * the Windows build's URL parser take its real path (the system's ICU, loaded
 * at run time) in the differential tier. */
#include <unicode/uidna.h>

#define WINDOWS_CALL __attribute__((ms_abi))

WINDOWS_CALL UIDNA* tavolin_uidna_openUTS46(uint32_t options, UErrorCode* status) {
    return uidna_openUTS46(options, status);
}

WINDOWS_CALL int32_t tavolin_uidna_nameToASCII_UTF8(const UIDNA* idna, const char* name, int32_t length, char* dest,
                                                    int32_t capacity, UIDNAInfo* info, UErrorCode* status) {
    return uidna_nameToASCII_UTF8(idna, name, length, dest, capacity, info, status);
}
