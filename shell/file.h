// Files and folders: whole-file writes that never leave a torn file behind,
// and the few questions the program asks of the file system.
#pragma once

#include <string_view>

#include "path.h"
#include "result.h"

namespace shell {

// Replaces the file at path with bytes: they go to path + ".tmp" in the same
// folder, reach the disk, and the temporary file is then renamed over path in
// one step. A crash or a full disk part-way leaves the old file as it was.
Status replace_file(const Path& path, std::string_view bytes);

// Makes every missing folder of path. The error is the system's own text for
// the first folder that could not be made (a file standing in its place
// included).
Status create_folders(const Path& path);

// Whether anything at all (a file, a folder, a link, even a dangling one)
// has the name path.
Result<bool> entry_exists(const Path& path);

}  // namespace shell
