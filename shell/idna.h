// Domain names to their ASCII form, through the platform's IDNA support.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// UTS #46 ToASCII of a UTF-8 domain as the URL Standard asks for it:
// non-transitional mapping, no hyphen checks, no STD3 rules, no DNS length
// check, bidi and joiner checks on. Nothing when the name is not valid.
std::optional<std::string> idna_to_ascii(std::string_view domain);

}  // namespace shell
