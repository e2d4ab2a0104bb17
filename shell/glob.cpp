/*
 * Matches whole labels against glob patterns in one forward pass over the text. glob_match first
 * runs well_formed, which uses match_set to find where each set ends; only after that check does
 * the matcher trust match_set's result and read the character after a backslash unchecked. A
 * failed step goes back to the last star, which swallows one more character.
 */
#include "glob.h"

#include <optional>

namespace shell {

namespace {

// Matches one "[...]" set at pattern[p] against c; the index after the set,
// or nothing when the set is not closed. hit tells whether c is in it.
std::optional<size_t> match_set(std::string_view pattern, size_t p, char c, bool& hit) {
    ++p;  // [
    bool negate = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
    if (negate) ++p;
    bool in = false;
    bool first = true;
    // A ']' right after '[' or after the negation mark is a member, not the end: "[]a]" holds ']'
    // and 'a' and returns 4.
    while (p < pattern.size() && (pattern[p] != ']' || first)) {
        first = false;
        char lo = pattern[p];
        if (lo == '\\' && p + 1 < pattern.size()) lo = pattern[++p];
        char hi = lo;
        // A '-' makes a range only when something other than ']' follows it, so "[a-]" holds 'a'
        // and '-'.
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            hi = pattern[p + 2];
            if (hi == '\\' && p + 3 < pattern.size()) hi = pattern[++p + 2];
            p += 2;
        }
        if ((unsigned char)c >= (unsigned char)lo && (unsigned char)c <= (unsigned char)hi) in = true;
        ++p;
    }
    if (p >= pattern.size()) return std::nullopt;
    hit = in != negate;
    return p + 1;
}

bool well_formed(std::string_view pattern) {
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '\\') {
            if (++p >= pattern.size()) return false;
        } else if (pattern[p] == '[') {
            bool hit;
            // The character 0 is only a placeholder; what matters is the end index, and jumping to
            // it keeps a '\' or '[' inside the set from being scanned again.
            auto end = match_set(pattern, p, 0, hit);
            if (!end) return false;
            p = *end - 1;
        }
    }
    return true;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    if (!well_formed(pattern)) return false;
    // Greedy with one backtrack point: the last "*" seen takes one more
    // character whenever the rest fails, which keeps matching linear-ish and
    // never recursive.
    size_t p = 0, t = 0;
    std::optional<size_t> star_p, star_t;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                bool hit = false;
                size_t end = *match_set(pattern, p, text[t], hit);
                if (hit) {
                    p = end;
                    ++t;
                    continue;
                }
            } else {
                char lit = pc;
                size_t next = p + 1;
                if (pc == '\\') {
                    lit = pattern[p + 1];
                    next = p + 2;
                }
                if (lit == text[t]) {
                    p = next;
                    ++t;
                    continue;
                }
            }
        }
        if (!star_p) return false;
        p = *star_p;
        // Example, "a*c" against "abbc": the star first takes nothing, 'c' fails on 'b' at 1 and
        // 2, and it matches at 3.
        t = ++*star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace shell
