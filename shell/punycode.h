// Punycode (RFC 3492): the ASCII form of an international domain label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The code points an encoded label stands for (the part after "xn--");
// nothing when it is not valid Punycode or stands for something that is not a
// Unicode scalar value. Letters may be in either case.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace shell
