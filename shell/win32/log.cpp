// The log's platform half on Windows.
#include "shell/log.h"

#include <windows.h>

#include "shell/utf.h"

namespace shell {

// %LOCALAPPDATA%\<identifier> holds the web view's data too.
Path log_folder(const Path& app_state_folder) { return app_state_folder / "logs"; }

std::chrono::nanoseconds process_age() {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    // Any failure gives an age of zero.
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
    GetSystemTimeAsFileTime(&now);
    // A FILETIME holds a 64-bit count of 100 ns ticks in two 32-bit halves: 10,000,000 ticks make
    // one second. A clock set back before creation gives zero rather than a negative age.
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // In units of 100 ns.
    return ticks(now) > ticks(created) ? std::chrono::nanoseconds((ticks(now) - ticks(created)) * 100)
                                       : std::chrono::nanoseconds{};
}

std::string system_name() {
    // GetVersionEx answers what the manifest claims; ntdll tells the truth.
    struct VersionInfo {
        // Laid out like OSVERSIONINFOW, with its own size in the first field as RtlGetVersion
        // expects.
        ULONG size, major, minor, build, platform;
        WCHAR service_pack[128];
    } info{sizeof(VersionInfo), 0, 0, 0, 0, {}};
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using GetVersion = LONG(WINAPI*)(VersionInfo*);
    auto get = ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    std::string name = "Windows";
    // RtlGetVersion returns 0 on success, giving "Windows major.minor.build"; otherwise the name
    // stays "Windows".
    if (get && get(&info) == 0)
        name += " " + std::to_string(info.major) + "." + std::to_string(info.minor) + "." + std::to_string(info.build);
    // Wine says so, which matters to a report.
    using WineVersion = const char*(CDECL*)();
    // Only Wine's ntdll exports wine_get_version; elsewhere the lookup is null and nothing is
    // added.
    if (auto wine = ntdll ? reinterpret_cast<WineVersion>(
                                reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                          : nullptr)
        name += std::string(" (Wine ") + wine() + ")";
    return name;
}

uint64_t process_id() { return GetCurrentProcessId(); }

std::string home_folder_text() {
    wchar_t home[MAX_PATH + 1] = {};
    DWORD length = GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH + 1);
    // Zero means the variable is unset. A length above MAX_PATH is the buffer size it would need,
    // so the value did not fit; both cases give empty text.
    if (length == 0 || length > MAX_PATH) return {};
    return from_wide(std::wstring(home, length));
}

}  // namespace shell
