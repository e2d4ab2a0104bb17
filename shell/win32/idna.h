// Domain names to ASCII on Windows (shell::idna_to_ascii): what it does where
// the system has no ICU, on its own for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::win32 {

std::optional<std::string> idna_fallback_to_ascii(std::string_view domain);

}  // namespace shell::win32
