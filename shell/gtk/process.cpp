/*
 * Reads the /proc/self/exe link to learn the running executable's path and returns it after
 * sanitize_utf8; a failed read becomes an Error carrying the errno value.
 */
#include <filesystem>
#include <system_error>

#include "shell/platform.h"
#include "shell/utf.h"

namespace shell {

Result<std::string> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Error{"cannot read the executable's path: " + ec.message(), ec.value()};
    return sanitize_utf8(path.string());
}

}  // namespace shell
