// The WHATWG URL parser: one pass of the standard's state machine over the
// input's UTF-8 bytes. Every byte of a multi-byte sequence is in every
// percent-encode set, so working on bytes gives the same result as working on
// code points.
#include "url.h"

#include <array>
#include <cstdio>

#include "idna.h"
#include "utf.h"

namespace shell {

namespace {

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Assumes c already passed is_hex; OR-ing 0x20 folds 'A'..'F' onto 'a'..'f', so 'C' (0x43) becomes
// 'c' (0x63) and yields 12.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Folds only ASCII A to Z, so the bytes of a multi-byte UTF-8 sequence pass through unchanged
// whatever the signedness of char.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// ASCII case-insensitive equality; the sizes must match first, so "%2E" equals "%2e" but "%2e."
// does not.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Bytes that no host may hold, opaque or not; a match makes parse_host or domain_to_ascii fail
// instead of encoding the byte.
bool forbidden_host(unsigned char c) {
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// Domains also refuse every C0 control, '%' and DEL, so "a%2541", which percent_decode turns into
// "a%41", is still refused.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c <= 0x1f || c == '%' || c == 0x7f; }

// An ASCII letter then ':' or '|'; the '|' form is accepted here and becomes ':' when it turns
// into the first segment of a file path.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// True for a drive alone or a drive followed by a slash, backslash, '?' or '#', so "C:x" does not
// count while "C|/a" does.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Percent-encoded dots count as dots in either letter case, so "%2E" is a single-dot segment and
// ".%2E" a double-dot one.
bool single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// ---- IPv4 ---------------------------------------------------------------

// A number as the IPv4 parser reads it; values past 2^32 saturate, which is
// enough to tell them apart from every valid part.
std::optional<uint64_t> ipv4_number(std::string_view s) {
    // An empty part is not a number; parse_ipv4 drops at most one empty trailing part before
    // calling here.
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // A "0x" or "0X" prefix selects hex, and a leading '0' on anything longer than one character
    // selects octal; "0x" alone leaves nothing to read and gives 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : s) {
        int d;
        // Hex letters pass only in radix 16, and a digit at or above the radix rejects the whole
        // part, so "09" is not a number.
        if (radix == 16 && is_hex(c)) d = hex_value(c);
        else if (is_digit(c) && c - '0' < radix) d = c - '0';
        else return std::nullopt;
        value = value * radix + d;
        // Clamping at 2^40 keeps value * 16 within 64 bits however long the part is, while staying
        // above every limit parse_ipv4 checks (the largest is 2^32).
        if (value > (uint64_t(1) << 40)) value = uint64_t(1) << 40;
    }
    return value;
}

// Decides whether a host is read as IPv4: the last label, after dropping one empty label left by a
// trailing dot, is all digits or a valid ipv4_number. "a.1" and "a.0x10" qualify; "1.a" and "" do
// not.
bool ends_in_number(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == s.npos ? s.npos : dot - start));
        if (dot == s.npos) break;
        start = dot + 1;
    }
    // A lone empty part means the whole input was empty, which is never a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    // Reached for labels like "0x1f" that are not plain digits; a label such as "a" fails
    // ipv4_number and keeps the host a domain.
    return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == s.npos ? s.npos : dot - start));
        if (dot == s.npos) break;
        start = dot + 1;
    }
    // Only one trailing empty part is dropped, so "1.2.." keeps an empty part that ipv4_number
    // then rejects.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return Error{"IPv4 address with too many parts"};
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return Error{"invalid IPv4 address part"};
        numbers.push_back(*n);
    }
    // Leading parts each fill one byte, so any of them above 255 fails, as in "256.1".
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return Error{"IPv4 address part out of range"};
    // The last number may use 8 * (5 - count) bits: 32 bits when it stands alone, 24 after one
    // leading part, down to 8 with four parts.
    uint64_t limit = uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return Error{"IPv4 address out of range"};
    uint64_t address = numbers.back();
    // Leading parts fill the high bytes from the top: part 0 is shifted by 24, part 1 by 16, part
    // 2 by 8.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// ---- IPv6 ---------------------------------------------------------------

Result<std::string> parse_ipv6(std::string_view s) {
    // Reads up to eight 16-bit pieces, recording in compress the piece index that follows "::" so
    // the pieces read after it can be moved to the end once parsing stops.
    std::array<uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    size_t p = 0;
    auto at = [&](size_t i) -> int { return i < s.size() ? (unsigned char)s[i] : -1; };
    const Error bad{"invalid IPv6 address"};
    // A leading ':' must begin "::"; the pair skips piece 0 and compress points at piece 1, so
    // "::1" first stores the 1 in address[1].
    if (at(p) == ':') {
        if (at(p + 1) != ':') return bad;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        // A ninth piece is refused.
        if (piece == 8) return bad;
        if (at(p) == ':') {
            // A second "::" is refused; the first one reserves a piece, since piece is advanced
            // before compress is set.
            if (compress != -1) return bad;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits make a piece; a fifth digit is then neither '.', ':' nor the end
        // and fails below.
        while (length < 4 && at(p) != -1 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        // A '.' after digits means they began a dotted IPv4 tail: the pointer backs up over them
        // and they are reread as decimal into two pieces, so at most six pieces may come before
        // it.
        if (at(p) == '.') {
            if (length == 0) return bad;
            p -= length;
            if (piece > 6) return bad;
            int seen = 0;
            while (at(p) != -1) {
                int v4 = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) ++p;
                    else return bad;
                }
                if (at(p) == -1 || !is_digit(at(p))) return bad;
                while (at(p) != -1 && is_digit(at(p))) {
                    // No leading zeros: once a number has started with 0 any further digit fails,
                    // so "01" is refused while "0" is fine.
                    int n = at(p) - '0';
                    if (v4 == -1) v4 = n;
                    else if (v4 == 0) return bad;
                    else v4 = v4 * 10 + n;
                    // Each dotted number is capped at 255; "256" fails as soon as its third digit
                    // is added.
                    if (v4 > 255) return bad;
                    ++p;
                }
                // Two dotted numbers share one piece: "192.168" gives 192 * 0x100 + 168 = 0xc0a8.
                address[piece] = uint16_t(address[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return bad;
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single ':' at the very end has no piece after it and is refused.
            if (at(p) == -1) return bad;
        } else if (at(p) != -1) {
            return bad;
        }
        address[piece++] = uint16_t(value);
    }
    // Moves the pieces read after "::" to the end. For "1::2", address[0] is 1, compress is 2 and
    // the 2 sits in address[2] with piece 3; one swap moves it into address[7].
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad;
    }

    // The first longest run of two or more zero pieces becomes "::".
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    // ignore0 skips the zeros of the chosen run; the piece before the run has already written its
    // ':', so the run adds one more, or "::" when it starts at piece 0.
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        // Pieces print as lower-case hex without leading zeros.
        std::snprintf(buf, sizeof buf, "%x", address[i]);
        out += buf;
        if (i != 7) out += ":";
    }
    return out + "]";
}

// ASCII input with no label starting "xn--" is only lower-cased; anything else goes through
// idna_to_ascii, whose empty output is refused. Either result is then checked byte by byte against
// forbidden_domain.
Result<std::string> domain_to_ascii(const std::string& domain) {
    std::string result;
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    bool punycode = false;
    if (ascii) {
        size_t start = 0;
        // The loop visits the start of every label, including an empty one after a trailing dot; a
        // label starting "xn--" in any letter case sends the domain down the IDNA path.
        while (start <= domain.size()) {
            if (domain.size() - start >= 4 && iequals(std::string_view(domain).substr(start, 4), "xn--")) punycode = true;
            size_t dot = domain.find('.', start);
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    }
    if (ascii && !punycode) {
        result = ascii_lower(domain);
    } else {
        auto mapped = idna_to_ascii(domain);
        if (!mapped) return Error{"invalid international domain name"};
        result = std::move(*mapped);
        if (result.empty()) return Error{"empty host"};
    }
    for (unsigned char c : result)
        if (forbidden_domain(c)) return Error{"forbidden code point in host"};
    return result;
}

bool valid_utf8(std::string_view s) { return sanitize_utf8(s) == s; }

// ---- The state machine ----------------------------------------------------

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Drops the last segment, except that a file URL whose only segment is a normalized drive such as
// "C:" keeps it, so ".." cannot climb above the drive.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// End of input for c; real bytes are read through unsigned char and lie in 0..255, so they never
// equal it.
constexpr int kEof = -1;

}  // namespace

bool is_special_scheme(std::string_view s) {
    return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

std::optional<uint16_t> default_port(std::string_view s) {
    if (s == "ftp") return 21;
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    return std::nullopt;
}

// Bytes below 0x20 or above 0x7E, which include DEL and every non-ASCII byte, are in every set.
// The named sets then add ASCII punctuation, each building on a smaller one: Query under
// SpecialQuery, and Query under Path under Userinfo under Component.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
        return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        // The range '[' to ']' adds '[', '\' and ']'.
        return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= ']') || c == '|';
    case EncodeSet::Component:
        // '$' to '&' spans '$', '%' and '&', so a literal '%' is escaped only in this set.
        return in_encode_set(c, EncodeSet::Userinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
    }
    return false;
}

// Escapes byte by byte with upper-case hex, so "é" (bytes C3 A9) becomes "%C3%A9" in any set;
// since '%' is left alone outside Component, existing escapes come through unchanged.
std::string percent_encode(std::string_view text, EncodeSet set) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (in_encode_set(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Only '%' followed by two hex digits decodes; a stray "%" or "%zz" is copied as is, and decoded
// bytes are not rescanned, so "%2541" gives "%41".
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Three paths: bracketed input goes to the IPv6 parser, opaque hosts of non-special URLs are
// checked and C0-encoded without decoding, and all other hosts are decoded, mapped to ASCII and,
// when their last label looks numeric, parsed as IPv4.
Result<std::string> parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']' || input.size() < 2) return Error{"unclosed IPv6 address"};
        // The brackets are stripped before parsing; "[]" hands parse_ipv6 an empty string, which
        // has no pieces and fails.
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (opaque) {
        for (unsigned char c : input)
            if (forbidden_host(c)) return Error{"forbidden code point in host"};
        return percent_encode(input, EncodeSet::C0Control);
    }
    std::string domain = percent_decode(input);
    // Bytes that do not decode would become U+FFFD, which no domain may hold.
    if (!valid_utf8(domain)) return Error{"host is not valid UTF-8"};
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii.error();
    // A numeric-looking last label commits the host to IPv4, so "example.1" fails instead of
    // passing as a domain.
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::protocol() const { return scheme + ":"; }
std::string Url::hostname() const { return host.value_or(""); }
std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }
std::string Url::host_with_port() const {
    if (!host) return "";
    return *host + (port ? ":" + port_text() : "");
}
// An opaque path is its single string; otherwise each segment gets a leading '/', so ["a", ""]
// gives "/a/" and an empty list gives "".
std::string Url::pathname() const {
    if (opaque_path) return path.empty() ? "" : path[0];
    std::string out;
    for (auto& s : path) out += "/" + s;
    return out;
}
// An empty query reads as "" here, while href still writes its '?'.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

// A blob URL takes the origin of the URL held in its path when that is http or https; file and
// every non-special scheme give "null".
std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss")
        return scheme + "://" + host_with_port();
    return "null";
}

std::string Url::href() const {
    std::string out = protocol();
    if (host) {
        out += "//";
        // Credentials are written only when one of them is non-empty, and the ':' only when the
        // password is non-empty.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host_with_port();
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Keeps "//" at the start of a path from reading as an authority.
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// One pass over the cleaned input with pointer p: a state does --p to have the next state reread
// the same byte, or ++p to skip a byte it already checked through remaining_starts.
Result<Url> parse_url(std::string_view raw, const Url* base) {
    // Leading and trailing C0 controls and spaces go, and so does every tab
    // and newline anywhere inside.
    size_t b = 0, e = raw.size();
    while (b < e && (unsigned char)raw[b] <= 0x20) ++b;
    while (e > b && (unsigned char)raw[e - 1] <= 0x20) --e;
    std::string input;
    for (char c : sanitize_utf8(raw.substr(b, e - b)))
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const Error failure{"invalid URL"};
    const long n = long(input.size());

    // The loop body runs once more with c == kEof after the last byte; a state that backs up at
    // EOF leaves p at n - 1 so the next state sees EOF too, and the loop stops only once p reaches
    // n and stays there.
    for (long p = 0;; ++p) {
        const int c = p < n ? (unsigned char)input[p] : kEof;
        auto remaining_starts = [&](char ch) { return p + 1 < n && input[p + 1] == ch; };
        // Computed before the switch, so a state that sets the scheme only affects this flag from
        // the next byte on.
        const bool special = url.special();

        switch (state) {
        case State::SchemeStart:
            if (c != kEof && is_alpha(c)) {
                buffer += lower(char(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                // The byte is reread in NoScheme.
                --p;
            }
            break;

        case State::Scheme:
            if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                buffer += lower(char(c));
            } else if (c == ':') {
                url.scheme = buffer;
                buffer.clear();
                if (url.scheme == "file") {
                    state = State::File;
                } else if (url.special() && base && base->scheme == url.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (url.special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (remaining_starts('/')) {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.opaque_path = true;
                    url.path.assign(1, "");
                    state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all (as in "ab/c"), so parsing restarts at byte 0 as a
                // relative reference; p = -1 becomes 0 after the loop's ++p.
                buffer.clear();
                url.scheme.clear();
                state = State::NoScheme;
                p = -1;
            }
            break;

        case State::NoScheme:
            // Without a base nothing relative can resolve, and a base with an opaque path only
            // accepts a reference that is a fragment.
            if (!base || (base->opaque_path && c != '#')) return failure;
            if (base->opaque_path && c == '#') {
                url.scheme = base->scheme;
                url.opaque_path = true;
                url.path = base->path;
                url.query = base->query;
                url.fragment = "";
                state = State::Fragment;
            } else if (base->scheme != "file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && remaining_starts('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::Relative:
            url.scheme = base->scheme;
            if (c == '/' || (url.special() && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query.reset();
                    shorten_path(url);
                    state = State::Path;
                    --p;
                }
            }
            break;

        case State::RelativeSlash:
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                state = State::Path;
                --p;
            }
            break;

        // Both branches lead to the same state, so missing slashes are tolerated: "http:h" with no
        // http base still gets host "h".
        case State::SpecialAuthoritySlashes:
            if (c == '/' && remaining_starts('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::SpecialAuthorityIgnoreSlashes;
                --p;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::Authority:
            // Each '@' closes the credentials read so far; a later '@' means the earlier one was
            // part of them and it comes back as "%40". "a:b@c@h" gives username "a" and password
            // "b%40c".
            if (c == '@') {
                if (at_sign_seen) buffer = "%40" + buffer;
                at_sign_seen = true;
                for (char ch : buffer) {
                    // Only the first ':' splits username from password; later ones are encoded
                    // into the password.
                    if (ch == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    std::string encoded = percent_encode(std::string_view(&ch, 1), EncodeSet::Userinfo);
                    (password_token_seen ? url.password : url.username) += encoded;
                }
                buffer.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty()) return failure;
                // Backs up to just before the host text so Host rereads it: for "user@h/" the
                // pointer returns to the '@' and the loop's ++p lands on 'h'.
                p -= long(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer += char(c);
            }
            break;

        case State::Host:
            // A ':' inside "[...]" belongs to an IPv6 address, not to a port.
            if (c == ':' && !inside_brackets) {
                if (buffer.empty()) return failure;
                auto host = parse_host(buffer, !special);
                if (!host) return host.error();
                url.host = std::move(*host);
                buffer.clear();
                state = State::Port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --p;
                if (special && buffer.empty()) return failure;
                auto host = parse_host(buffer, !special);
                if (!host) return host.error();
                url.host = std::move(*host);
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[') inside_brackets = true;
                if (c == ']') inside_brackets = false;
                buffer += char(c);
            }
            break;

        case State::Port:
            if (c != kEof && is_digit(c)) {
                buffer += char(c);
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer.empty()) {
                    uint32_t port = 0;
                    for (char d : buffer) {
                        port = port * 10 + uint32_t(d - '0');
                        // Checked after every digit, so "99999" fails on its fifth digit and no
                        // overflow is possible.
                        if (port > 65535) return Error{"port out of range"};
                    }
                    if (default_port(url.scheme) == port) url.port.reset();
                    else url.port = uint16_t(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                // Any other byte, such as a letter, makes the whole URL invalid.
                return Error{"invalid port"};
            }
            break;

        case State::File:
            url.scheme = "file";
            url.host = "";
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    url.query.reset();
                    if (!starts_with_windows_drive_letter(std::string_view(input).substr(p))) shorten_path(url);
                    else url.path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(std::string_view(input).substr(p)) && !base->path.empty() &&
                        is_normalized_windows_drive_letter(base->path[0]))
                        url.path.push_back(base->path[0]);
                }
                state = State::Path;
                --p;
            }
            break;

        case State::FileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer)) {
                    // The buffer stays: the path state takes it as the drive.
                    state = State::Path;
                } else if (buffer.empty()) {
                    url.host = "";
                    state = State::PathStart;
                } else {
                    auto host = parse_host(buffer, false);
                    if (!host) return host.error();
                    url.host = *host == "localhost" ? "" : std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += char(c);
            }
            break;

        case State::PathStart:
            // Special URLs consume one leading '/' or '\' here and reread anything else as path;
            // non-special URLs may go straight to a query or fragment with no path at all.
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                url.query = "";
                state = State::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (c != kEof) {
                state = State::Path;
                if (c != '/') --p;
            }
            break;

        case State::Path:
            if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                const bool slash = c == '/' || (special && c == '\\');
                // ".." pops a segment; when it ends the input or precedes '?' or '#', an empty
                // segment keeps the trailing slash, so "/a/b/.." gives "/a/".
                if (double_dot(buffer)) {
                    shorten_path(url);
                    if (!slash) url.path.emplace_back();
                } else if (single_dot(buffer) && !slash) {
                    url.path.emplace_back();
                } else if (!single_dot(buffer)) {
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                    url.path.push_back(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                // Bytes are encoded as they arrive; '%' is not in the Path set, so "%2e" reaches
                // the dot checks unchanged.
                buffer += percent_encode(std::string_view(&input[p], 1), EncodeSet::Path);
            }
            break;

        case State::OpaquePath:
            if (c == '?') {
                url.query = "";
                state = State::Query;
            } else if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (c == ' ') {
                // A space just before the query or fragment would be lost
                // when those are removed; keep it visible.
                if (remaining_starts('?') || remaining_starts('#')) url.path[0] += "%20";
                else url.path[0] += ' ';
            } else if (c != kEof) {
                // Other bytes are encoded one at a time with the C0 control set, so printable
                // ASCII, including '%', stays literal.
                url.path[0] += percent_encode(std::string_view(&input[p], 1), EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == kEof || c == '#') {
                *url.query += percent_encode(buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                buffer.clear();
                if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                buffer += char(c);
            }
            break;

        case State::Fragment:
            // Each byte is encoded as it arrives; a later '#' is just fragment text.
            if (c != kEof) *url.fragment += percent_encode(std::string_view(&input[p], 1), EncodeSet::Fragment);
            break;
        }
        if (p >= n) break;
    }
    return url;
}

}  // namespace shell
