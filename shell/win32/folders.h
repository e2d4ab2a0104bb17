#pragma once

#include <windows.h>

#include <string>

#include "shell/path.h"
#include "shell/result.h"

namespace shell::win32 {

// A known folder of the current user (FOLDERID_RoamingAppData, ...).
Result<Path> known_folder_path(const GUID& id);

}  // namespace shell::win32
