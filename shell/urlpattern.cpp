// The URL Pattern Standard's tokenizer, pattern parser, regular-expression
// and pattern-string generators, constructor-string parser and canonicalizers.
// Patterns are read as code points; what reaches the URL parser or the regular
// expressions is UTF-8.
#include "urlpattern.h"
#include "shell/utf.h"

#include <array>
#include <functional>
#include <map>

namespace shell {

namespace {

using Text = std::u32string;

Text to_text(std::string_view utf8) { return decode_code_points(utf8); }

// Re-encodes code points as UTF-8 with append_utf8, the reverse of to_text.
std::string to_utf8(const Text& t) {
    std::string out;
    for (char32_t c : t) append_utf8(out, c);
    return out;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Identifier characters. Outside ASCII this approximates ID_Start and
// ID_Continue: letters of every script pass, the common punctuation and
// space blocks do not.
bool is_name_code_point(char32_t c, bool first) {
    // In ASCII a name is letters, '$' and '_', with digits allowed after the first position, so
    // ":1a" has no name while ":a1" names "a1".
    if (c < 0x80) return is_ascii_alpha(c) || c == '$' || c == '_' || (!first && is_ascii_digit(c));
    // The two zero-width joiners may continue a name but never start one.
    if (!first && (c == 0x200C || c == 0x200D)) return true;
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA || (!first && (c == 0xB7));
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x206F) return false;
    if (c >= 0x3000 && c <= 0x3003) return false;
    if (c >= 0xFF00 && c <= 0xFF0F) return false;
    if (c == 0xFEFF) return false;
    return true;
}

// ---- Tokenizer --------------------------------------------------------------

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// index is the code point offset where the token starts; value is its text without syntax: a name
// without ':', a regexp without its parentheses, an escaped character without '\'.
struct Token {
    TokenType type;
    size_t index;
    Text value;
};

// Turns a pattern into tokens ending in one End token. In strict mode any malformed piece fails
// the whole call; otherwise it becomes an InvalidChar token for one code point and scanning goes
// on right after it.
Result<std::vector<Token>> tokenize(const Text& input, bool strict) {
    std::vector<Token> tokens;
    const Error error{"invalid pattern"};
    size_t index = 0;
    // Records a token that starts at the current index with value input[value_pos, value_pos +
    // value_len), then moves the index to next.
    auto add = [&](TokenType type, size_t next, size_t value_pos, size_t value_len) {
        tokens.push_back({type, index, input.substr(value_pos, value_len)});
        index = next;
    };
    auto add_default = [&](TokenType type, size_t next) { add(type, next, index, next - index); };
    // A tokenizing error: strict parsing fails, lenient parsing keeps going.
    auto invalid = [&](size_t value_start, size_t next) -> bool {
        if (strict) return false;
        add(TokenType::InvalidChar, next, value_start, next - value_start);
        return true;
    };
    while (index < input.size()) {
        char32_t c = input[index];
        size_t next = index + 1;
        if (c == '*') {
            add_default(TokenType::Asterisk, next);
        } else if (c == '+' || c == '?') {
            add_default(TokenType::OtherModifier, next);
        } else if (c == '\\') {
            // A '\' as the last code point has nothing to escape.
            if (index == input.size() - 1) {
                if (!invalid(index, next)) return error;
                continue;
            }
            size_t escaped = next;
            // The escaped code point is the value and both code points are consumed, so "\:"
            // yields an EscapedChar ':' that the parser treats as plain text.
            add(TokenType::EscapedChar, next + 1, escaped, 1);
        } else if (c == '{') {
            add_default(TokenType::Open, next);
        } else if (c == '}') {
            add_default(TokenType::Close, next);
        } else if (c == ':') {
            size_t pos = next, start = next;
            while (pos < input.size() && is_name_code_point(input[pos], pos == start)) ++pos;
            // A ':' with no name after it, as in ":/".
            if (pos <= start) {
                if (!invalid(index, start)) return error;
                continue;
            }
            add(TokenType::Name, pos, start, pos - start);
        } else if (c == '(') {
            // A "(...)" regexp is scanned with a nesting depth; its text must be ASCII and may not
            // begin with '?', and each nested '(' must open a "(?" group, so "(a(b))" fails while
            // "(a(?:b))" passes.
            int depth = 1;
            size_t pos = next, start = next;
            bool failed = false;
            while (pos < input.size()) {
                char32_t r = input[pos];
                size_t after = pos + 1;
                if (r >= 0x80 || (pos == start && r == '?')) {
                    failed = true;
                    break;
                }
                // A backslash skips the next code point, so an escaped ')' does not close the
                // group.
                if (r == '\\') {
                    if (pos == input.size() - 1 || input[after] >= 0x80) {
                        failed = true;
                        break;
                    }
                    pos = after + 1;
                    continue;
                }
                if (r == ')') {
                    if (--depth == 0) {
                        pos = after;
                        break;
                    }
                } else if (r == '(') {
                    ++depth;
                    if (pos == input.size() - 1 || input[after] != '?') {
                        failed = true;
                        break;
                    }
                }
                pos = after;
            }
            if (failed) {
                if (!invalid(index, start)) return error;
                continue;
            }
            // Unclosed groups and "()" both fail; pos is one past the closing ')', so the value
            // leaves it out.
            if (depth != 0 || pos - start - 1 == 0) {
                if (!invalid(index, start)) return error;
                continue;
            }
            add(TokenType::Regexp, pos, start, pos - start - 1);
        } else {
            add_default(TokenType::Char, next);
        }
    }
    // End's index is the input length, which ConstructorParser::component uses as the end offset
    // of the last component.
    tokens.push_back({TokenType::End, index, {}});
    return tokens;
}

// ---- Pattern parser -----------------------------------------------------------

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

// FixedText parts hold encoded literal text in value; other parts hold a regexp (empty for both
// wildcards), a name that is user-given or a number, and encoded prefix and suffix text around the
// match.
struct Part {
    PartType type;
    Text value;
    Modifier modifier = Modifier::None;
    Text name, prefix, suffix;
};

// delimiter is the code point a segment wildcard may not cross; prefix is the code point the
// parser lets a name or matcher take as its prefix.
struct Options {
    Text delimiter;  // one code point or empty
    Text prefix;
    bool ignore_case = false;
};

using Encoder = std::function<Result<std::string>(const std::string&)>;

// Backslash-escapes regexp syntax so literal text matches itself: "a.b" becomes "a\.b".
Text escape_regexp(const Text& s) {
    static const Text special = U".+*?^${}()[]|/\\";
    Text out;
    for (char32_t c : s) {
        if (special.find(c) != Text::npos) out += '\\';
        out += c;
    }
    return out;
}

// Escapes the characters that mean something in pattern syntax, so the text parses back as fixed
// text.
Text escape_pattern(const Text& s) {
    static const Text special = U"+*?:{}()\\";
    Text out;
    for (char32_t c : s) {
        if (special.find(c) != Text::npos) out += '\\';
        out += c;
    }
    return out;
}

// With the pathname options this gives "[^\/]+?"; with an empty delimiter it gives "[^]+?".
Text segment_wildcard(const Options& o) { return U"[^" + escape_regexp(o.delimiter) + U"]+?"; }
const Text kFullWildcard = U".*";

Text modifier_text(Modifier m) {
    switch (m) {
    case Modifier::Optional: return U"?";
    case Modifier::ZeroOrMore: return U"*";
    case Modifier::OneOrMore: return U"+";
    default: return U"";
    }
}

// Consumes tokens left to right, gathering literal text in pending_ until a name, matcher or group
// needs a part of its own; flush() then turns that text into one encoded FixedText part. The first
// encoder failure or duplicate name is kept in error_ for parse() to return.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, Encoder encode, const Options& options)
        : tokens_(std::move(tokens)), encode_(std::move(encode)), wildcard_(segment_wildcard(options)), options_(options) {}

    Result<std::vector<Part>> parse() {
        while (index_ < tokens_.size()) {
            // A Char right before a name or matcher may be its prefix: with the pathname options
            // "/:id" yields one part with prefix "/", while "-:id" puts '-' into the fixed text
            // before the part.
            const Token* ch = consume(TokenType::Char);
            const Token* name = consume(TokenType::Name);
            const Token* re = regexp_or_wildcard(name);
            if (name || re) {
                Text prefix = ch ? ch->value : Text();
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_ += prefix;
                    prefix.clear();
                }
                if (!flush()) return error_;
                const Token* mod = modifier();
                if (!add_part(prefix, name, re, Text(), mod)) return error_;
                continue;
            }
            const Token* fixed = ch ? ch : consume(TokenType::EscapedChar);
            if (fixed) {
                pending_ += fixed->value;
                continue;
            }
            // A "{...}" group lets prefix and suffix be any text: "{a:id b}?" gives name "id",
            // prefix "a", suffix " b" and the Optional modifier.
            if (consume(TokenType::Open)) {
                Text prefix = text();
                const Token* n = consume(TokenType::Name);
                const Token* r = regexp_or_wildcard(n);
                Text suffix = text();
                // A nested '{' also ends up here, because text() stops at it and no Close follows.
                if (!consume(TokenType::Close)) return Error{"unclosed group in pattern"};
                const Token* mod = modifier();
                if (!add_part(prefix, n, r, suffix, mod)) return error_;
                continue;
            }
            // Anything that is not text, a matcher or a group must be the End token.
            if (!flush()) return error_;
            if (!consume(TokenType::End)) return Error{"unexpected token in pattern"};
        }
        return parts_;
    }

private:
    const Token* consume(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
        return &tokens_[index_++];
    }
    const Token* modifier() {
        const Token* t = consume(TokenType::OtherModifier);
        return t ? t : consume(TokenType::Asterisk);
    }
    const Token* regexp_or_wildcard(const Token* name) {
        const Token* t = consume(TokenType::Regexp);
        if (!name && !t) t = consume(TokenType::Asterisk);
        return t;
    }
    Text text() {
        Text out;
        while (true) {
            const Token* t = consume(TokenType::Char);
            if (!t) t = consume(TokenType::EscapedChar);
            if (!t) return out;
            out += t->value;
        }
    }
    // Runs the component's canonicalizer on UTF-8 and converts the result back; a failure is
    // stored in error_ and the caller returns it.
    bool encode(const Text& in, Text& out) {
        auto r = encode_(to_utf8(in));
        if (!r) {
            error_ = r.error();
            return false;
        }
        out = to_text(*r);
        return true;
    }
    bool flush() {
        if (pending_.empty()) return true;
        Text encoded;
        if (!encode(pending_, encoded)) return false;
        pending_.clear();
        parts_.push_back({PartType::FixedText, encoded, Modifier::None, {}, {}, {}});
        return true;
    }

    // A group with no name, regexp or modifier, such as "{abc}", merges its prefix into the
    // pending text; with a modifier the text becomes its own FixedText part so the modifier covers
    // all of it.
    bool add_part(const Text& prefix, const Token* name, const Token* re, const Text& suffix, const Token* mod) {
        Modifier modifier = Modifier::None;
        // An Asterisk token used as a modifier has value "*" and so means ZeroOrMore.
        if (mod) modifier = mod->value == U"?" ? Modifier::Optional : mod->value == U"*" ? Modifier::ZeroOrMore : Modifier::OneOrMore;
        if (!name && !re && modifier == Modifier::None) {
            pending_ += prefix;
            return true;
        }
        if (!flush()) return false;
        if (!name && !re) {
            if (prefix.empty()) return true;
            Text encoded;
            if (!encode(prefix, encoded)) return false;
            parts_.push_back({PartType::FixedText, encoded, modifier, {}, {}, {}});
            return true;
        }
        Text value;
        // No matcher means the segment wildcard and a bare '*' the full wildcard; a regexp whose
        // text equals either one exactly is stored as that wildcard type with an empty value.
        if (!re) value = wildcard_;
        else if (re->type == TokenType::Asterisk) value = kFullWildcard;
        else value = re->value;
        PartType type = PartType::Regexp;
        if (value == wildcard_) {
            type = PartType::SegmentWildcard;
            value.clear();
        } else if (value == kFullWildcard) {
            type = PartType::FullWildcard;
            value.clear();
        }
        Text part_name;
        if (name) part_name = name->value;
        else {
            // Unnamed matchers get numeric names 0, 1, ... in order; pattern_string uses the
            // leading digit to tell them from custom names.
            std::string n = std::to_string(next_numeric_++);
            part_name = Text(n.begin(), n.end());
        }
        // A name may appear only once, so ":a/:a" fails.
        for (auto& p : parts_)
            if (p.name == part_name && p.type != PartType::FixedText) {
                error_ = Error{"duplicate group name in pattern"};
                return false;
            }
        Text enc_prefix, enc_suffix;
        if (!encode(prefix, enc_prefix) || !encode(suffix, enc_suffix)) return false;
        parts_.push_back({type, value, modifier, part_name, enc_prefix, enc_suffix});
        return true;
    }

    std::vector<Token> tokens_;
    Encoder encode_;
    Text wildcard_;
    Options options_;
    std::vector<Part> parts_;
    Text pending_;
    size_t index_ = 0;
    int next_numeric_ = 0;
    Error error_;
};

// Builds an anchored regexp with one capture per non-fixed part; under the pathname options "/:id"
// becomes ^(?:\/([^\/]+?))$.
Text regexp_source(const std::vector<Part>& parts, const Options& o) {
    Text r = U"^";
    for (const Part& p : parts) {
        if (p.type == PartType::FixedText) {
            if (p.modifier == Modifier::None) r += escape_regexp(p.value);
            else r += U"(?:" + escape_regexp(p.value) + U")" + modifier_text(p.modifier);
            continue;
        }
        Text value = p.value;
        if (p.type == PartType::SegmentWildcard) value = segment_wildcard(o);
        else if (p.type == PartType::FullWildcard) value = kFullWildcard;
        if (p.prefix.empty() && p.suffix.empty()) {
            if (p.modifier == Modifier::None || p.modifier == Modifier::Optional)
                r += U"(" + value + U")" + modifier_text(p.modifier);
            else
                r += U"((?:" + value + U")" + modifier_text(p.modifier) + U")";
            continue;
        }
        if (p.modifier == Modifier::None || p.modifier == Modifier::Optional) {
            r += U"(?:" + escape_regexp(p.prefix) + U"(" + value + U")" + escape_regexp(p.suffix) + U")" +
                 modifier_text(p.modifier);
            continue;
        }
        // A repeated part with a prefix or suffix matches one value, then repeats suffix, prefix
        // and value inside the same capture, so "/:id+" captures "a/b" from "/a/b" as one group.
        r += U"(?:" + escape_regexp(p.prefix) + U"((?:" + value + U")(?:" + escape_regexp(p.suffix) +
             escape_regexp(p.prefix) + U"(?:" + value + U"))*)" + escape_regexp(p.suffix) + U")";
        // ZeroOrMore makes the whole prefixed repetition optional.
        if (p.modifier == Modifier::ZeroOrMore) r += U"?";
    }
    return r + U"$";
}

// Writes the parts back as pattern text, adding "{...}" only where a bare form would bind
// differently to its neighbours.
Text pattern_string(const std::vector<Part>& parts, const Options& o) {
    Text r;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        const Part* prev = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (p.type == PartType::FixedText) {
            if (p.modifier == Modifier::None) r += escape_pattern(p.value);
            else r += U"{" + escape_pattern(p.value) + U"}" + modifier_text(p.modifier);
            continue;
        }
        // Numeric names mark unnamed matchers, which are written without a ":name".
        bool custom_name = !is_ascii_digit(p.name[0]);
        bool grouping = !p.suffix.empty() || (!p.prefix.empty() && p.prefix != o.prefix);
        // A named segment wildcard followed by text that could continue the name needs braces:
        // name "a" then text "b" gives "{:a}b", since ":ab" would be a single name.
        if (!grouping && custom_name && p.type == PartType::SegmentWildcard && p.modifier == Modifier::None && next &&
            next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText)
                grouping = !next->value.empty() && is_name_code_point(next->value[0], false);
            else
                grouping = is_ascii_digit(next->name[0]);
        }
        // A part without prefix that follows text ending in the prefix code point is braced, so
        // the text's final '/' is not read back as this part's prefix.
        if (!grouping && p.prefix.empty() && prev && prev->type == PartType::FixedText && !prev->value.empty() &&
            !o.prefix.empty() && prev->value.back() == o.prefix[0])
            grouping = true;
        if (grouping) r += U"{";
        r += escape_pattern(p.prefix);
        if (custom_name) r += U":" + p.name;
        if (p.type == PartType::Regexp) {
            r += U"(" + p.value + U")";
        } else if (p.type == PartType::SegmentWildcard && !custom_name) {
            r += U"(" + segment_wildcard(o) + U")";
        } else if (p.type == PartType::FullWildcard) {
            // A full wildcard prints as "*" when the neighbours keep it unambiguous; otherwise, or
            // when it has a custom name, it prints "(.*)".
            if (!custom_name && (!prev || prev->type == PartType::FixedText || prev->modifier != Modifier::None ||
                                 grouping || !p.prefix.empty()))
                r += U"*";
            else
                r += U"(" + kFullWildcard + U")";
        }
        // A backslash stops a suffix that starts with a name character from extending the name.
        if (p.type == PartType::SegmentWildcard && custom_name && !p.suffix.empty() &&
            is_name_code_point(p.suffix[0], false))
            r += U"\\";
        r += escape_pattern(p.suffix);
        if (grouping) r += U"}";
        r += modifier_text(p.modifier);
    }
    return r;
}

// Tokenizes strictly, parses with the component's encoder, compiles the regexp with the
// ignore_case flag, and records the pattern string and whether any part is a custom regexp.
Result<UrlPattern::Component> compile_component(const std::string& input, const Encoder& encode, const Options& o) {
    auto tokens = tokenize(to_text(input), true);
    if (!tokens) return tokens.error();
    PatternParser parser(std::move(*tokens), encode, o);
    auto parts = parser.parse();
    if (!parts) return parts.error();
    auto regex = Regex::compile(to_utf8(regexp_source(*parts, o)), o.ignore_case);
    if (!regex) return Error{"invalid regular expression in pattern: " + regex.error().message};
    UrlPattern::Component c;
    c.pattern = to_utf8(pattern_string(*parts, o));
    c.regex = std::move(*regex);
    for (auto& p : *parts) c.has_regexp_groups = c.has_regexp_groups || p.type == PartType::Regexp;
    return c;
}

// Empty delimiter and prefix; hostname parts split at '.' with no prefix, and pathname parts split
// at '/' and take '/' as their prefix.
const Options kDefaultOptions{};
const Options kHostnameOptions{U".", U"", false};
const Options kPathnameOptions{U"/", U"/", false};

// ---- Canonicalizers ---------------------------------------------------------

Result<std::string> canonical_protocol(const std::string& value) {
    if (value.empty()) return value;
    auto u = parse_url(value + "://dummy.test");
    if (!u) return Error{"invalid protocol in pattern"};
    return u->scheme;
}

Result<std::string> canonical_userinfo(const std::string& value) { return percent_encode(value, EncodeSet::Userinfo); }

Result<std::string> canonical_hostname(const std::string& value) {
    if (value.empty()) return value;
    // What the hostname setter would keep: up to the first delimiter, and
    // nothing at all when a port follows.
    size_t end = value.find_first_of("/?#\\");
    std::string host = value.substr(0, end);
    bool brackets = false;
    for (char c : host) {
        if (c == '[') brackets = true;
        if (c == ']') brackets = false;
        if (c == ':' && !brackets) return Error{"invalid hostname in pattern"};
    }
    // Empty text before a delimiter, as in "/x", fails.
    if (host.empty()) return Error{"invalid hostname in pattern"};
    auto h = parse_host(host, false);
    if (!h) return Error{"invalid hostname in pattern"};
    return *h;
}

// Only hex digits, brackets and ':' pass, with letters lower-cased; the address is not otherwise
// checked or shortened.
Result<std::string> canonical_ipv6_hostname(const std::string& value) {
    std::string out;
    for (char c : value) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') return Error{"invalid IPv6 hostname in pattern"};
        out += c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    return out;
}

// Digits only, at most 65535; the text stays as written (leading zeros too),
// as the reference implementation keeps it.
Result<std::string> canonical_port(const std::string& value) {
    unsigned long port = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return Error{"invalid port in pattern"};
        port = port * 10 + unsigned(c - '0');
        if (port > 65535) return Error{"invalid port in pattern"};
    }
    return value;
}

// As the path of a special URL: backslashes are separators, dot segments
// resolve, and "?" and "#" are part of the path here, not its end.
Result<std::string> canonical_pathname(const std::string& value) {
    if (value.empty()) return value;
    bool leading_slash = value[0] == '/';
    // A relative value gets a throwaway "/-" segment so the URL parser sees an absolute path;
    // "foo" is parsed as "/-foo" and the first two characters are cut off again.
    std::string modified = leading_slash ? "" : "/-";
    // '?' and '#' are escaped in advance so they stay in the path: "a?b" comes out as "a%3Fb".
    for (char c : value) modified += c == '?' ? "%3F" : c == '#' ? "%23" : std::string(1, c);
    auto u = parse_url("https://dummy.invalid" + modified);
    if (!u) return Error{"invalid pathname in pattern"};
    std::string out = u->pathname();
    // Dot segments can eat the "/-" prefix itself (".." leaves "/").
    if (!leading_slash) out = out.size() > 2 ? out.substr(2) : std::string();
    return out;
}

Result<std::string> canonical_opaque_pathname(const std::string& value) {
    return percent_encode(value, EncodeSet::C0Control);
}

// Search uses the special-query set and hash the fragment set.
Result<std::string> canonical_search(const std::string& value) { return percent_encode(value, EncodeSet::SpecialQuery); }
Result<std::string> canonical_hash(const std::string& value) { return percent_encode(value, EncodeSet::Fragment); }

// ---- Constructor string ---------------------------------------------------------

enum class Field { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, Count };
using Init = std::array<std::optional<std::string>, size_t(Field::Count)>;

enum class CState { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// True when the compiled protocol regexp accepts any of the six special schemes, so "http{s}?" and
// "*" both count.
bool matches_special_scheme(const UrlPattern::Component& protocol) {
    for (const char* s : {"ftp", "file", "http", "https", "ws", "wss"})
        if (protocol.regex.test(s)) return true;
    return false;
}

class ConstructorParser {
public:
    explicit ConstructorParser(Text input) : input_(std::move(input)) {}

    Result<Init> parse() {
        auto tokens = tokenize(input_, false);
        if (!tokens) return tokens.error();
        tokens_ = std::move(*tokens);
        while (index_ < tokens_.size()) {
            // Reset for each token; change() and rewind() set it to 0 so the index they placed is
            // not advanced past.
            increment_ = 1;
            if (tokens_[index_].type == TokenType::End) {
                // End without any ':' outside groups means no protocol: the input is rescanned
                // from the start as a pathname, unless it begins with '#' or '?'.
                if (state_ == CState::Init) {
                    rewind();
                    if (is_hash_prefix()) change(CState::Hash, 1);
                    else if (is_search_prefix()) change(CState::Search, 1);
                    else change(CState::Pathname, 0);
                    index_ += increment_;
                    continue;
                }
                if (state_ == CState::Authority) {
                    rewind_and_set(CState::Hostname);
                    index_ += increment_;
                    continue;
                }
                change(CState::Done, 0);
                break;
            }
            // Tokens inside "{...}" never end a component, so a ':' or '?' in a group stays in
            // place.
            if (tokens_[index_].type == TokenType::Open) {
                ++group_depth_;
                index_ += increment_;
                continue;
            }
            if (group_depth_ > 0) {
                if (tokens_[index_].type == TokenType::Close) {
                    --group_depth_;
                } else {
                    index_ += increment_;
                    continue;
                }
            }
            switch (state_) {
            case CState::Init:
                // The first ':' outside a group marks a protocol; scanning restarts from the
                // beginning in the Protocol state to collect it.
                if (is_char(index_, ':')) rewind_and_set(CState::Protocol);
                break;
            case CState::Protocol:
                if (is_char(index_, ':')) {
                    auto special = protocol_is_special();
                    if (!special) return special.error();
                    special_ = *special;
                    CState next = CState::Pathname;
                    size_t skip = 1;
                    // "//" after the protocol's ':' leads to an authority; a protocol that can
                    // match a special scheme gets an authority even without slashes, and others go
                    // straight to a pathname, as in "mailto:x".
                    if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
                        next = CState::Authority;
                        skip = 3;
                    } else if (special_) {
                        next = CState::Authority;
                    }
                    change(next, skip);
                }
                break;
            case CState::Authority:
                // An '@' before the host ends means credentials, so the authority is rescanned
                // from its start as a username.
                if (is_char(index_, '@')) rewind_and_set(CState::Username);
                else if (is_char(index_, '/') || is_search_prefix() || is_hash_prefix()) rewind_and_set(CState::Hostname);
                break;
            case CState::Username:
                if (is_char(index_, ':')) change(CState::Password, 1);
                else if (is_char(index_, '@')) change(CState::Hostname, 1);
                break;
            case CState::Password:
                if (is_char(index_, '@')) change(CState::Hostname, 1);
                break;
            case CState::Hostname:
                // brackets_ counts open '[' so a ':' inside an IPv6 literal is not taken as the
                // port separator.
                if (is_char(index_, '[')) ++brackets_;
                else if (is_char(index_, ']')) --brackets_;
                else if (is_char(index_, ':') && brackets_ == 0) change(CState::Port, 1);
                else if (is_char(index_, '/')) change(CState::Pathname, 0);
                else if (is_search_prefix()) change(CState::Search, 1);
                else if (is_hash_prefix()) change(CState::Hash, 1);
                break;
            case CState::Port:
                if (is_char(index_, '/')) change(CState::Pathname, 0);
                else if (is_search_prefix()) change(CState::Search, 1);
                else if (is_hash_prefix()) change(CState::Hash, 1);
                break;
            case CState::Pathname:
                if (is_search_prefix()) change(CState::Search, 1);
                else if (is_hash_prefix()) change(CState::Hash, 1);
                break;
            case CState::Search:
                if (is_hash_prefix()) change(CState::Hash, 1);
                break;
            case CState::Hash:
            case CState::Done:
                break;
            }
            index_ += increment_;
        }
        // A hostname with no port pins the port to "", so the pattern then requires an empty port
        // instead of accepting any.
        if (result_[size_t(Field::Hostname)] && !result_[size_t(Field::Port)]) result_[size_t(Field::Port)] = "";
        return result_;
    }

private:
    // Indices past the end read the End token, so lookahead such as index_ + 2 may run off the
    // list.
    const Token& safe(size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
    // Only Char, EscapedChar and InvalidChar tokens count, so the '*' of an Asterisk token or the
    // '?' of a modifier never matches here.
    bool is_char(size_t i, char32_t c) const {
        const Token& t = safe(i);
        if (t.value.size() != 1 || t.value[0] != c) return false;
        return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
    }
    bool is_hash_prefix() const { return is_char(index_, '#'); }
    // A '?' modifier token also starts the search unless it follows something it could modify: in
    // "/a?b" it begins the search, in "/:id?" it makes id optional.
    bool is_search_prefix() const {
        if (is_char(index_, '?')) return true;
        if (tokens_[index_].value != U"?") return false;
        if (index_ == 0) return true;
        TokenType prev = safe(index_ - 1).type;
        return !(prev == TokenType::Name || prev == TokenType::Regexp || prev == TokenType::Close ||
                 prev == TokenType::Asterisk);
    }
    std::string component() const {
        size_t start = safe(component_start_).index;
        size_t end = tokens_[index_].index;
        return to_utf8(input_.substr(start, end - start));
    }
    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    void rewind_and_set(CState s) {
        rewind();
        state_ = s;
    }
    static std::optional<Field> field(CState s) {
        switch (s) {
        case CState::Protocol: return Field::Protocol;
        case CState::Username: return Field::Username;
        case CState::Password: return Field::Password;
        case CState::Hostname: return Field::Hostname;
        case CState::Port: return Field::Port;
        case CState::Pathname: return Field::Pathname;
        case CState::Search: return Field::Search;
        case CState::Hash: return Field::Hash;
        default: return std::nullopt;
        }
    }
    // Stores the text of the component being left (Init, Authority and Done store nothing), gives
    // skipped components their defaults, then moves past skip tokens and starts the next component
    // there.
    void change(CState next, size_t skip) {
        if (auto f = field(state_)) result_[size_t(*f)] = component();
        auto in = [](CState s, std::initializer_list<CState> set) {
            for (CState x : set)
                if (x == s) return true;
            return false;
        };
        if (state_ != CState::Init && next != CState::Done) {
            if (in(state_, {CState::Protocol, CState::Authority, CState::Username, CState::Password}) &&
                in(next, {CState::Port, CState::Pathname, CState::Search, CState::Hash}) &&
                !result_[size_t(Field::Hostname)])
                result_[size_t(Field::Hostname)] = "";
            if (in(state_, {CState::Protocol, CState::Authority, CState::Username, CState::Password, CState::Hostname,
                            CState::Port}) &&
                in(next, {CState::Search, CState::Hash}) && !result_[size_t(Field::Pathname)])
                result_[size_t(Field::Pathname)] = special_ ? "/" : "";
            if (in(state_, {CState::Protocol, CState::Authority, CState::Username, CState::Password, CState::Hostname,
                            CState::Port, CState::Pathname}) &&
                next == CState::Hash && !result_[size_t(Field::Search)])
                result_[size_t(Field::Search)] = "";
        }
        state_ = next;
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }
    Result<bool> protocol_is_special() const {
        auto c = compile_component(component(), canonical_protocol, kDefaultOptions);
        if (!c) return c.error();
        return matches_special_scheme(*c);
    }

    Text input_;
    std::vector<Token> tokens_;
    Init result_;
    // component_start_ is the first token of the component being read; increment_ is how far the
    // main loop advances after each step.
    size_t component_start_ = 0, index_ = 0, increment_ = 1;
    int group_depth_ = 0, brackets_ = 0;
    // Set when the protocol ends; decides whether an authority follows without "//" and whether a
    // skipped pathname defaults to "/".
    bool special_ = false;
    CState state_ = CState::Init;
};

// Also true for "\/" and "{/", pattern forms of a leading slash that is escaped or opens a group.
bool is_absolute_pathname(const std::string& s) {
    if (s.empty()) return false;
    if (s[0] == '/') return true;
    if (s.size() < 2) return false;
    return (s[0] == '\\' || s[0] == '{') && s[1] == '/';
}

// Base URL values become literal pattern text, so a '*' or '?' in them is not syntax.
std::string escape_base(const std::string& s) { return to_utf8(escape_pattern(to_text(s))); }

// Fills what the constructor string left open from base, as a pattern init.
Result<Init> process_init(const Init& init, const std::optional<std::string>& base_text) {
    Init result;
    auto has = [&](Field f) { return init[size_t(f)].has_value(); };
    std::optional<Url> base;
    if (base_text) {
        auto b = parse_url(*base_text);
        if (!b) return Error{"invalid base URL for pattern"};
        base = std::move(*b);
        // A base component is inherited only when the pattern gives no earlier component: a
        // pattern with its own hostname takes the base's protocol but not its port, path, query or
        // fragment.
        if (!has(Field::Protocol)) result[size_t(Field::Protocol)] = escape_base(base->scheme);
        if (!has(Field::Protocol) && !has(Field::Hostname))
            result[size_t(Field::Hostname)] = escape_base(base->host.value_or(""));
        if (!has(Field::Protocol) && !has(Field::Hostname) && !has(Field::Port))
            result[size_t(Field::Port)] = base->port ? std::to_string(*base->port) : "";
        if (!has(Field::Protocol) && !has(Field::Hostname) && !has(Field::Port) && !has(Field::Pathname))
            result[size_t(Field::Pathname)] = escape_base(base->pathname());
        if (!has(Field::Protocol) && !has(Field::Hostname) && !has(Field::Port) && !has(Field::Pathname) &&
            !has(Field::Search))
            result[size_t(Field::Search)] = escape_base(base->query.value_or(""));
        if (!has(Field::Protocol) && !has(Field::Hostname) && !has(Field::Port) && !has(Field::Pathname) &&
            !has(Field::Search) && !has(Field::Hash))
            result[size_t(Field::Hash)] = escape_base(base->fragment.value_or(""));
    }
    auto strip = [](std::string s, char c) {
        if (!s.empty() && s[0] == c) s.erase(0, 1);
        return s;
    };
    if (has(Field::Protocol)) {
        std::string p = *init[size_t(Field::Protocol)];
        // A trailing ':' is dropped, so "https:" and "https" give the same protocol.
        if (!p.empty() && p.back() == ':') p.pop_back();
        result[size_t(Field::Protocol)] = p;
    }
    for (Field f : {Field::Username, Field::Password, Field::Hostname, Field::Port})
        if (has(f)) result[size_t(f)] = init[size_t(f)];
    if (has(Field::Pathname)) {
        std::string path = *init[size_t(Field::Pathname)];
        // A relative pathname resolves against the base path's directory: "c" with base path
        // "/a/b" becomes "/a/c".
        if (base && !base->opaque_path && !is_absolute_pathname(path)) {
            std::string base_path = escape_base(base->pathname());
            size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) path = base_path.substr(0, slash + 1) + path;
        }
        result[size_t(Field::Pathname)] = path;
    }
    // One leading '?' or '#' is dropped from search and hash.
    if (has(Field::Search)) result[size_t(Field::Search)] = strip(*init[size_t(Field::Search)], '?');
    if (has(Field::Hash)) result[size_t(Field::Hash)] = strip(*init[size_t(Field::Hash)], '#');
    return result;
}

// A hostname pattern starting with '[', directly or after '{' or '\', goes to the IPv6
// canonicalizer.
bool is_ipv6_pattern(const std::string& s) {
    if (s.size() < 2) return false;
    return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

}  // namespace

// Splits the string, fills gaps from base, sets every component still missing to "*", and compiles
// each one with its own encoder and options; only pathname, search and hash honour ignore_case.
Result<UrlPattern> UrlPattern::parse(std::string_view input, const std::optional<std::string>& base, bool ignore_case) {
    ConstructorParser parser(to_text(input));
    auto init = parser.parse();
    if (!init) return init.error();
    // Without a base, the string must name a protocol.
    if (!base && !(*init)[size_t(Field::Protocol)]) return Error{"a relative pattern needs a base URL"};
    auto processed = process_init(*init, base);
    if (!processed) return processed.error();
    Init& p = *processed;
    for (auto& f : p)
        if (!f) f = "*";
    std::string& protocol = *p[size_t(Field::Protocol)];
    std::string& port = *p[size_t(Field::Port)];
    // Only a literal protocol name has a default port; "443" with "https" becomes "" so the
    // pattern matches URLs whose default port was dropped.
    if (auto d = default_port(protocol); d && port == std::to_string(*d)) port.clear();

    UrlPattern out;
    auto set = [](Component& into, Result<Component> c) -> Status {
        if (!c) return c.error();
        into = std::move(*c);
        return {};
    };
    Options any = kDefaultOptions;
    any.ignore_case = ignore_case;
    Status s;
    if (!(s = set(out.protocol_, compile_component(protocol, canonical_protocol, kDefaultOptions)))) return s.error();
    if (!(s = set(out.username_, compile_component(*p[size_t(Field::Username)], canonical_userinfo, kDefaultOptions))))
        return s.error();
    if (!(s = set(out.password_, compile_component(*p[size_t(Field::Password)], canonical_userinfo, kDefaultOptions))))
        return s.error();
    const std::string& host = *p[size_t(Field::Hostname)];
    if (!(s = set(out.hostname_, compile_component(host, is_ipv6_pattern(host) ? canonical_ipv6_hostname : canonical_hostname,
                                                   kHostnameOptions))))
        return s.error();
    if (!(s = set(out.port_, compile_component(port, canonical_port, kDefaultOptions)))) return s.error();
    // Which pathname rules apply depends on whether the compiled protocol can match a special
    // scheme.
    if (matches_special_scheme(out.protocol_)) {
        Options path = kPathnameOptions;
        path.ignore_case = ignore_case;
        if (!(s = set(out.pathname_, compile_component(*p[size_t(Field::Pathname)], canonical_pathname, path))))
            return s.error();
    } else {
        if (!(s = set(out.pathname_, compile_component(*p[size_t(Field::Pathname)], canonical_opaque_pathname, any))))
            return s.error();
    }
    if (!(s = set(out.search_, compile_component(*p[size_t(Field::Search)], canonical_search, any)))) return s.error();
    if (!(s = set(out.hash_, compile_component(*p[size_t(Field::Hash)], canonical_hash, any)))) return s.error();
    return out;
}

// Every component must match; the URL side uses the getters' serialized forms, so a default port
// tests as "".
bool UrlPattern::test(const Url& url) const {
    // The components as the URL's getters give them, without their "?" / "#".
    std::string search = url.query.value_or("");
    std::string hash = url.fragment.value_or("");
    return protocol_.regex.test(url.scheme) && username_.regex.test(url.username) &&
           password_.regex.test(url.password) && hostname_.regex.test(url.hostname()) &&
           port_.regex.test(url.port_text()) && pathname_.regex.test(url.pathname()) && search_.regex.test(search) &&
           hash_.regex.test(hash);
}

}  // namespace shell
