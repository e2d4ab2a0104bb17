#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/result.h"

namespace shell::win32 {

// A known folder of the current user (FOLDERID_RoamingAppData, ...).
Result<std::filesystem::path> known_folder_path(const GUID& id);

}  // namespace shell::win32
