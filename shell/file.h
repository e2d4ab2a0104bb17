// Whole-file writes that never leave a torn file behind.
#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"

namespace shell {

// Replaces the file at path with bytes: they go to path + ".tmp" in the same
// folder, reach the disk, and the temporary file is then renamed over path in
// one step. A crash or a full disk part-way leaves the old file as it was.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace shell
