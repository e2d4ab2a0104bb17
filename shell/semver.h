#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace shell {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre;
    std::string build;
};

// Semantic Versioning 2.0.0, strict: no leading zeros, no "v" prefix.
Result<Version> parse_version(std::string_view text);

}  // namespace shell
