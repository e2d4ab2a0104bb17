#include "open.h"

#include <memory>
#include <string_view>
#include <type_traits>

#include "hresult.h"
#include "shell/platform.h"
#include "shell/utf.h"

namespace shell::win32 {
namespace {

#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW must have its 64-bit layout");
#endif

struct IdListFree {
    void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using IdList = std::unique_ptr<ITEMIDLIST, IdListFree>;

// Balances a successful CoInitialize; a thread already in another apartment
// (RPC_E_CHANGED_MODE) can still use the shell and owes nothing.
class ComScope {
public:
    ComScope() : hr_(CoInitialize(nullptr)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

Status execute(const ShellCalls& calls, SHELLEXECUTEINFOW& info) {
    info.cbSize = sizeof info;
    if (calls.execute(&info)) return {};
    return last_error();
}

// A directory that the file manager can show: not a symbolic link or
// junction (those name another place and go to the shell as they are).
bool is_plain_directory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    bool read = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
    CloseHandle(h);
    return read && !IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::wstring full_path(const std::wstring& path) {
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return {};
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return {};
    full.resize(got);
    return full;
}

bool show_folder(const ShellCalls& calls, const std::wstring& path) {
    std::wstring full = full_path(path);
    if (full.empty()) return false;
    ComScope com;
    IdList list(ILCreateFromPathW(full.c_str()));
    if (!list) return false;
    PCUITEMID_CHILD items[] = {list.get()};
    return SUCCEEDED(calls.open_folder(list.get(), 1, items, 0));
}

}  // namespace

Status system_open_with(const ShellCalls& calls, const std::string& target, const std::optional<std::string>& program) {
    // Windows would read a NUL as the end of the text and open something else.
    if (target.find('\0') != std::string::npos || (program && program->find('\0') != std::string::npos))
        return hresult_error(E_INVALIDARG);
    const std::wstring wide_target = to_wide(target);
    SHELLEXECUTEINFOW info{};
    info.nShow = SW_SHOWNORMAL;

    if (program) {
        const std::wstring wide_program = to_wide(*program);
        info.lpFile = wide_program.c_str();
        info.lpParameters = wide_target.c_str();
        return execute(calls, info);
    }

    if (is_plain_directory(wide_target)) {
        if (show_folder(calls, wide_target)) return {};
        // The class only counts when the mask says it is there.
        info.fMask = SEE_MASK_CLASSNAME;
        info.lpVerb = L"explore";
        info.lpClass = L"folder";
    }
    info.lpFile = wide_target.c_str();
    return execute(calls, info);
}

}  // namespace shell::win32

namespace shell {

Status system_open(const std::string& target, const std::optional<std::string>& program) {
    return win32::system_open_with(win32::ShellCalls{}, target, program);
}

}  // namespace shell
