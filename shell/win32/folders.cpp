#include "shell/win32/folders.h"

#include <shlobj.h>

#include <memory>

#include "shell/win32/hresult.h"

namespace shell::win32 {
namespace {

struct CoTaskFree {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

}  // namespace

Result<Path> known_folder_path(const GUID& id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is ours to free even when the call fails.
    std::unique_ptr<wchar_t, CoTaskFree> path(raw);
    if (FAILED(hr) || !path) return Error{"cannot find the known folder: " + hresult_text(hr), int64_t(hr)};
    return Path(std::wstring(path.get()));
}

}  // namespace shell::win32
