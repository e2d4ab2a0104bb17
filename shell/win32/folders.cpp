#include "shell/win32/folders.h"

#include <shlobj.h>

#include <cstdio>
#include <memory>

#include "shell/utf.h"

namespace shell::win32 {
namespace {

struct CoTaskFree {
    void operator()(void* p) const { CoTaskMemFree(p); }
};
struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

}  // namespace

Result<std::filesystem::path> known_folder_path(const GUID& id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is ours to free even when the call fails.
    std::unique_ptr<wchar_t, CoTaskFree> path(raw);
    if (FAILED(hr) || !path) return Error{"cannot find the known folder: " + hresult_text(hr), int64_t(hr)};
    return std::filesystem::path(path.get());
}

std::string hresult_text(HRESULT hr) {
    wchar_t* raw = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::unique_ptr<wchar_t, LocalFreer> text(raw);
    std::wstring_view view(text ? text.get() : L"", text ? n : 0);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' || view.back() == L'\t'))
        view.remove_suffix(1);
    while (!view.empty() && (view.front() == L' ' || view.front() == L'\r' || view.front() == L'\n')) view.remove_prefix(1);
    if (view.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        return std::string("unknown error ") + code;
    }
    return from_wide(view);
}

}  // namespace shell::win32
