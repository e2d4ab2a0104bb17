// Windows failures as shell::Error: the HRESULT in Error::code and the
// system's own text for it in Error::message.
#pragma once

#include <windows.h>

#include <string>

#include "shell/result.h"
#include "shell/utf.h"

namespace shell::win32 {

// The system's message for hr, without the trailing line break; a hex form
// when the system has none.
inline std::string hresult_text(HRESULT hr) {
    // The system's table knows Win32 codes by their own number.
    DWORD id = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(hr)) : DWORD(hr);
    wchar_t* buffer = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n && buffer) text.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (text.empty()) {
        char hex[32];
        wsprintfA(hex, "error 0x%08lX", static_cast<unsigned long>(hr));
        return hex;
    }
    return from_wide(text);
}

inline Error hresult_error(HRESULT hr) { return Error{hresult_text(hr), int64_t(hr)}; }

// A Win32 error code e becomes the HRESULT 0x80070000 + e.
// A call that failed without saying why still fails.
inline Error win32_error(DWORD e) { return hresult_error(e ? HRESULT_FROM_WIN32(e) : E_FAIL); }
inline Error last_error() { return win32_error(GetLastError()); }

}  // namespace shell::win32
