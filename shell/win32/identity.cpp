#include "shell/win32/identity.h"

#include <windows.h>
#include <shobjidl.h>

#include "shell/utf.h"

namespace shell::win32 {

Status set_app_user_model_id(std::string_view id) {
    std::wstring wide = to_wide(id);
    // Windows' own limits; checked here so that the failure names the ID.
    if (wide.empty() || wide.size() > 128 || wide.find(L' ') != std::wstring::npos)
        return Error{"invalid application user model ID \"" + std::string(id) + "\"", int64_t(E_INVALIDARG)};
    HRESULT hr = SetCurrentProcessExplicitAppUserModelID(wide.c_str());
    if (FAILED(hr)) return Error{"cannot set the application user model ID", int64_t(hr)};
    return {};
}

}  // namespace shell::win32
