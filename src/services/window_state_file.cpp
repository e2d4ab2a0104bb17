/*
 * Reads and writes the window-state file as strict JSON: one object mapping each window label to a
 * record. The Reader walks the text with a single cursor, `pos_`. It accepts a record either as a
 * ten-element array in table order or as an object naming all ten members, where extra members are
 * checked and dropped. Any failure anywhere makes the parse return nothing, so one bad record
 * discards the whole cache. `format_window_state` and `append_string` go the other way, and the
 * two file functions wrap them with a size cap, logging and a whole-file replace.
 */
#include "window_state_file.h"

#include <array>
#include <limits>
#include <set>

#include "shell/file.h"
#include "shell/log.h"
#include "shell/utf.h"

namespace tavolin::services {
namespace {

// The record's members in the file's order.
constexpr std::array<std::string_view, 10> kMembers{"width",  "height",    "x",       "y",       "prev_x",
                                                    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// Deeper nesting in an ignored member makes the file unusable instead of
// exhausting the stack.
constexpr int kMaxDepth = 128;

// Thousands of windows' records; anything larger was not written by us.
constexpr size_t kMaxFileSize = 1 << 20;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The top level is "{", then label:record pairs joined by commas, then "}" and only whitespace
    // to the end. A label seen twice rejects the file rather than keeping either record, so
    // {"main":[...],"main":[...]} gives nothing.
    std::optional<WindowStateCache> file() {
        WindowStateCache cache;
        skip_space();
        if (!take('{')) return std::nullopt;
        skip_space();
        if (!take('}')) {
            // A trailing comma before "}" fails on the next pass, because the loop then expects
            // another label string.
            do {
                skip_space();
                std::string label;
                if (!string(label)) return std::nullopt;
                if (cache.contains(label)) return std::nullopt;
                skip_space();
                if (!take(':')) return std::nullopt;
                skip_space();
                WindowStateRecord record;
                if (!this->record(record)) return std::nullopt;
                // The duplicate check above has already run, so `emplace` always inserts here.
                cache.emplace(std::move(label), record);
                skip_space();
            } while (take(','));
            if (!take('}')) return std::nullopt;
        }
        skip_space();
        // Bytes after the closing brace, even a second complete object, spoil the file.
        if (peek() != kEnd) return std::nullopt;
        return cache;
    }

private:
    // Cannot collide with real input, because `peek` widens each byte through unsigned char to
    // 0..255.
    static constexpr int kEnd = -1;

    // Without the unsigned char cast, bytes 0x80..0xFF would turn negative on common platforms and
    // could be mistaken for `kEnd` or a control character.
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
    int get() {
        int c = peek();
        if (c != kEnd) ++pos_;
        return c;
    }
    // Advances only on a match, so a failed take leaves `pos_` in place; `record` relies on this
    // to try '[' and then '{'.
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++pos_;
        return true;
    }
    // On a partial match such as "tru" the cursor stays moved, but every caller then gives up the
    // whole parse, so the position no longer matters.
    bool word(std::string_view w) {
        for (char c : w)
            if (!take(c)) return false;
        return true;
    }
    // Only JSON's four whitespace bytes are skipped; a form feed or vertical tab between tokens
    // fails the parse.
    void skip_space() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++pos_;
    }

    // Exactly four hex digits in either case, so "00E9" gives 0xE9. Running out of input yields
    // `kEnd`, which maps to -1 and fails.
    bool hex4(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int c = get();
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            out = out * 16 + uint32_t(d);
        }
        return true;
    }

    // A string, unescaped. Text that is not UTF-8 and escapes naming half a
    // surrogate pair are not JSON text.
    bool string(std::string& out) {
        if (!take('"')) return false;
        for (;;) {
            int c = get();
            // `kEnd` is -1, so the single test `c < 0x20` also catches the end of input as well as
            // raw control bytes, which JSON requires to be escaped.
            if (c == kEnd || c < 0x20) return false;
            if (c == '"') break;
            if (c != '\\') {
                // Plain bytes are copied unchanged; their UTF-8 validity is checked once, at the
                // end of the string.
                out += char(c);
                continue;
            }
            switch (get()) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t unit;
                    if (!hex4(unit)) return false;
                    std::u16string units(1, char16_t(unit));
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (!take('\\') || !take('u') || !hex4(unit)) return false;
                        units += char16_t(unit);
                    }
                    if (!shell::is_valid_utf16(units)) return false;
                    out += shell::utf16_to_utf8(units);
                    break;
                }
                default: return false;
            }
        }
        // The string passes only if sanitizing leaves it byte-for-byte unchanged, meaning the raw
        // bytes copied in were already valid UTF-8.
        return shell::sanitize_utf8(out) == out;
    }

    // Only the sign and the integer part are kept. A fraction or an exponent just clears
    // `integer`; their digits are read and discarded.
    struct Number {
        bool integer = true;
        bool negative = false;
        bool huge = false;  // more than 64 bits of integer part
        uint64_t magnitude = 0;
    };

    // With a null n, digits are only consumed; this is used for fraction and exponent digits. The
    // test refuses any step where magnitude*10+d would pass 2^64-1. Once `huge` is set it stays
    // set, and `magnitude` keeps its last fitting value.
    bool digits(Number* n) {
        if (peek() < '0' || peek() > '9') return false;
        while (peek() >= '0' && peek() <= '9') {
            int d = get() - '0';
            if (n) {
                if (n->magnitude > (std::numeric_limits<uint64_t>::max() - uint64_t(d)) / 10) n->huge = true;
                else n->magnitude = n->magnitude * 10 + uint64_t(d);
            }
        }
        return true;
    }

    // This follows the JSON grammar. "-0" gives negative with magnitude 0. "1." and "1e" fail
    // because each part needs at least one digit.
    bool number(Number& n) {
        n.negative = take('-');
        if (take('0')) {
            // No leading zeros: "01" ends the number after the 0, and what
            // follows is then out of place.
        } else if (!digits(&n)) {
            return false;
        }
        if (take('.')) {
            n.integer = false;
            if (!digits(nullptr)) return false;
        }
        if (take('e') || take('E')) {
            n.integer = false;
            if (!take('+')) take('-');
            if (!digits(nullptr)) return false;
        }
        return true;
    }

    // Fractions and exponents are refused even when the value is whole, so "800.0" and "8e2" fail.
    // "-0" is read as 0, and the range is 0..4294967295.
    bool u32(uint32_t& out) {
        Number n;
        if (!number(n) || !n.integer || n.huge) return false;
        if (n.negative && n.magnitude != 0) return false;
        if (n.magnitude > std::numeric_limits<uint32_t>::max()) return false;
        out = uint32_t(n.magnitude);
        return true;
    }

    // Negatives may reach 2^31, so -2147483648 is accepted; the negation happens in int64_t, where
    // it fits, before narrowing to int32_t.
    bool i32(int32_t& out) {
        Number n;
        if (!number(n) || !n.integer || n.huge) return false;
        int64_t v;
        if (n.negative) {
            if (n.magnitude > uint64_t(1) << 31) return false;
            v = -int64_t(n.magnitude);
        } else {
            if (n.magnitude > uint64_t(std::numeric_limits<int32_t>::max())) return false;
            v = int64_t(n.magnitude);
        }
        out = int32_t(v);
        return true;
    }

    // The word is chosen by the first byte: anything not starting with 't' is tried as "false", so
    // "null" or "1" fails.
    bool boolean(bool& out) {
        out = peek() == 't';
        return word(out ? "true" : "false");
    }

    // Any JSON value, checked and dropped.
    bool skip(int depth) {
        // A member value starts at depth 1 and each nested array or object adds one; reaching a
        // value past `kMaxDepth` fails the parse.
        if (depth > kMaxDepth) return false;
        int c = peek();
        if (c == '{' || c == '[') {
            ++pos_;
            char close = c == '{' ? '}' : ']';
            skip_space();
            // An empty container is complete at once; without this, the loop would demand an
            // element.
            if (take(close)) return true;
            do {
                skip_space();
                // Inside objects, each element is a name and a colon; the name is checked as a
                // string and dropped, and repeated names are not looked for here.
                if (c == '{') {
                    std::string name;
                    if (!string(name)) return false;
                    skip_space();
                    if (!take(':')) return false;
                    skip_space();
                }
                if (!skip(depth + 1)) return false;
                skip_space();
            } while (take(','));
            return take(close);
        }
        if (c == '"') {
            std::string s;
            return string(s);
        }
        if (c == 't') return word("true");
        if (c == 'f') return word("false");
        if (c == 'n') return word("null");
        // Anything else must parse as a number; a stray byte fails there because a number needs a
        // digit.
        Number n;
        return number(n);
    }

    // Member i of the record, by its place in the table.
    bool member(size_t i, WindowStateRecord& r) {
        // The case numbers follow the order of `kMembers`, so the table and this switch must
        // change together; case 9 falls to `default`.
        switch (i) {
            case 0: return u32(r.width);
            case 1: return u32(r.height);
            case 2: return i32(r.x);
            case 3: return i32(r.y);
            case 4: return i32(r.prev_x);
            case 5: return i32(r.prev_y);
            case 6: return boolean(r.maximized);
            case 7: return boolean(r.visible);
            case 8: return boolean(r.decorated);
            default: return boolean(r.fullscreen);
        }
    }

    // The array form is positional and takes exactly ten elements. The object form takes the
    // members in any order, each name once, with unknown names skipped. It must name all ten known
    // members, so {"width":800} alone fails.
    bool record(WindowStateRecord& r) {
        if (take('[')) {
            for (size_t i = 0; i < kMembers.size(); ++i) {
                skip_space();
                if (i > 0) {
                    if (!take(',')) return false;
                    skip_space();
                }
                if (!member(i, r)) return false;
            }
            skip_space();
            return take(']');
        }
        if (!take('{')) return false;
        // Rejecting a repeated name also keeps `known` counting distinct members, so ten known
        // members really means each one once.
        std::set<std::string, std::less<>> seen;
        size_t known = 0;
        skip_space();
        if (!take('}')) {
            do {
                skip_space();
                std::string name;
                if (!string(name)) return false;
                if (!seen.insert(name).second) return false;
                skip_space();
                if (!take(':')) return false;
                skip_space();
                size_t i = 0;
                while (i < kMembers.size() && kMembers[i] != name) ++i;
                if (i < kMembers.size()) {
                    if (!member(i, r)) return false;
                    ++known;
                } else if (!skip(1)) {
                    return false;
                }
                skip_space();
            } while (take(','));
            if (!take('}')) return false;
        }
        return known == kMembers.size();
    }

    std::string_view text_;
    size_t pos_ = 0;
};

void append_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::optional<WindowStateCache> parse_window_state(std::string_view text) { return Reader(text).file(); }

// Records are written in object form with every member named, in the map's sorted label order, so
// the same cache always gives the same bytes.
std::string format_window_state(const WindowStateCache& cache) {
    if (cache.empty()) return "{}";
    auto b = [](bool v) { return v ? "true" : "false"; };
    std::string out = "{\n";
    size_t left = cache.size();
    for (const auto& [label, r] : cache) {
        out += "  ";
        // A label is any text the Shell accepted; kept valid so the file
        // always reads back.
        append_string(out, shell::sanitize_utf8(label));
        out += ": {\n";
        out += "    \"width\": " + std::to_string(r.width) + ",\n";
        out += "    \"height\": " + std::to_string(r.height) + ",\n";
        out += "    \"x\": " + std::to_string(r.x) + ",\n";
        out += "    \"y\": " + std::to_string(r.y) + ",\n";
        out += "    \"prev_x\": " + std::to_string(r.prev_x) + ",\n";
        out += "    \"prev_y\": " + std::to_string(r.prev_y) + ",\n";
        out += std::string("    \"maximized\": ") + b(r.maximized) + ",\n";
        out += std::string("    \"visible\": ") + b(r.visible) + ",\n";
        out += std::string("    \"decorated\": ") + b(r.decorated) + ",\n";
        out += std::string("    \"fullscreen\": ") + b(r.fullscreen) + "\n";
        // `left` counts down so that only the last record closes without a comma, since the reader
        // refuses a trailing comma.
        out += --left ? "  },\n" : "  }\n";
    }
    out += "}";
    return out;
}

// Reading is capped at `kMaxFileSize`. A failure is logged unless the entry is known to be absent:
// a failed existence query or an existing entry that could not be read both log.
std::optional<WindowStateCache> read_window_state_file(const shell::Path& path) {
    auto text = shell::read_regular_file(path, kMaxFileSize);
    if (!text) {
        // None yet is no news.
        if (auto there = shell::entry_exists(path); !there || there.value())
            shell::log("the saved window state was not read: ", text.error().message);
        return std::nullopt;
    }
    auto cache = parse_window_state(text.value());
    // On a parse failure the reason is not kept; the caller only sees nothing and starts from an
    // empty cache.
    if (!cache) shell::log("the saved window state was not understood: the window starts at its default place");
    return cache;
}

shell::Status write_window_state_file(const shell::Path& folder, const std::string& name,
                                      const WindowStateCache& cache) {
    // The folder error keeps its code but gets a message naming the window-state folder.
    if (auto made = shell::create_folders(folder); !made)
        return shell::Error{"cannot create the window-state folder: " + made.error().message, made.error().code};
    return shell::replace_file(folder / name, format_window_state(cache));
}

}  // namespace tavolin::services
