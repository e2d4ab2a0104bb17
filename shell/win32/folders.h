#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/result.h"

namespace shell::win32 {

// A known folder of the current user (FOLDERID_RoamingAppData, ...).
Result<std::filesystem::path> known_folder_path(const GUID& id);

// The system's description of an HRESULT, trimmed; a generic text when it has none.
std::string hresult_text(HRESULT hr);

}  // namespace shell::win32
