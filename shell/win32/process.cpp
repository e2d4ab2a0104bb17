/*
 * Returns the running executable's path as UTF-8, asking GetModuleFileNameW with a buffer that
 * doubles until the whole name fits.
 */
#include <windows.h>

#include <vector>

#include "shell/platform.h"
#include "shell/utf.h"

namespace shell {

Result<std::string> executable_path() {
    // Paths may exceed MAX_PATH; grow until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) {
            DWORD e = GetLastError();
            return Error{"cannot read the executable's path", int64_t(HRESULT_FROM_WIN32(e))};
        }
        // A count equal to the buffer size means the name was cut; 260 characters in 260 slots
        // retries with 520.
        if (n < buffer.size()) return from_wide(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace shell
