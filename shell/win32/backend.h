#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell::win32 {

// A command line split as Windows programs split it, each argument as UTF-8;
// nothing for an argument that is not valid UTF-16 (an unpaired surrogate).
std::vector<std::optional<std::string>> command_line_arguments(const wchar_t* command_line);

}  // namespace shell::win32
