// A small regular-expression matcher for the expressions URL patterns
// compile to: ECMAScript syntax as the "v" flag reads it, asked only whether
// the whole text matches. Matching runs the automaton over every position at
// once, so time is linear in the text and nothing recurses per character,
// whatever a page's URL looks like.
//
// Not supported, so refused when compiling: backreferences, lookbehind,
// Unicode property escapes, nested classes and class set operations.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace shell {

// UTF-8 as code points; invalid sequences become U+FFFD.
std::u32string decode_code_points(std::string_view utf8);

class Regex {
public:
    static Result<Regex> compile(std::string_view source, bool ignore_case);
    // Whether the whole of text matches (the expression carries its own ^ and $
    // where it wants them; otherwise a match anywhere counts, as RegExp.test).
    bool test(std::string_view text) const;

    struct Program;

private:
    std::shared_ptr<const Program> program_;
};

}  // namespace shell
