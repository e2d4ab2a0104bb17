#include "shell/platform.h"

namespace shell {

// Interim until the ShellExecuteExW launcher lands.
Status system_open(const std::string&, const std::optional<std::string>&) {
    return Error{"opening with the system is not available yet"};
}

}  // namespace shell
