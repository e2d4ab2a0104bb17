// Glob patterns over window and web-view labels: "*" any run of characters,
// "?" any one character, "[abc]", "[a-z]" and "[!a-z]" one character of (or
// not of) a set, "\" takes the next character literally.
#pragma once

#include <string_view>

namespace shell {

// Whether text matches pattern as a whole. A malformed pattern (an unclosed
// "[" or a trailing "\") matches nothing.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
