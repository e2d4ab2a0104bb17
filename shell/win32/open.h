// Handing targets to the Windows shell. The two shell entry points are
// replaceable so tests can see what would be launched without launching it.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "shell/result.h"

namespace shell::win32 {

struct ShellCalls {
    BOOL(WINAPI* execute)(SHELLEXECUTEINFOW*) = ShellExecuteExW;
    HRESULT(WINAPI* open_folder)(PCIDLIST_ABSOLUTE, UINT, PCUITEMID_CHILD_ARRAY, DWORD) = SHOpenFolderAndSelectItems;
};

// system_open over the given shell entry points.
Status system_open_with(const ShellCalls& calls, const std::string& target, const std::optional<std::string>& program);

}  // namespace shell::win32
