/*
 * Parser turns the source, decoded to code points, into a tree of Nodes; Compiler flattens the
 * tree into instruction lists, one for the expression and one per lookahead, that share a table of
 * CharSets; run simulates a list in lockstep over the text, keeping one set of waiting Char steps
 * per position. Groups only group: nothing is captured and backreferences are refused, and lazy
 * quantifiers compile like greedy ones since only whether a match exists is reported. ignore_case
 * folds ASCII letters only. Parsing keeps the first error message; a program over kMaxProgram
 * instructions fails at compile.
 */
#include "regex.h"

#include <algorithm>
#include <limits>

#include "utf.h"

namespace shell {

namespace {

struct Range {
    // Both ends are included.
    char32_t lo, hi;
};

struct CharSet {
    std::vector<Range> ranges;
    // Applied in set_has to the answer for the whole set; the escapes \D, \W and \S are
    // complemented into ranges instead.
    bool negated = false;
};

// ---- Syntax tree --------------------------------------------------------

struct Node {
    // Set stands for one character; Concat and Alt hold their parts as children; Repeat and Look
    // hold one child.
    enum Kind { Empty, Set, Concat, Alt, Repeat, Begin, End, WordBoundary, NotWordBoundary, Look } kind = Empty;
    CharSet set;
    std::vector<Node> children;
    int min = 0, max = 0;  // Repeat; max < 0: unbounded
    bool negate = false;   // Look
};

constexpr char32_t kMaxCode = 0x10FFFF;
// The most instructions one list may reach; emit checks it as it goes, so a large count like
// "a{100000}" fails instead of growing without end.
constexpr size_t kMaxProgram = 200000;

CharSet digit_set() { return {{{'0', '9'}}, false}; }
// Ranges here and in space_set must stay sorted and disjoint: escape's complement for \W and \S
// walks them in order.
CharSet word_set() { return {{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}, false}; }
CharSet space_set() {
    return {{{'\t', '\r'}, {' ', ' '}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
             {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}},
            false};
}

class Parser {
public:
    explicit Parser(std::u32string src) : s_(std::move(src)) {}

    // disjunction stops at a ')' it cannot match, so input left over means a stray ')'; after an
    // error p_ is already at the end.
    Result<Node> parse() {
        auto n = disjunction();
        if (!error_.empty()) return Error{error_};
        if (p_ != s_.size()) return Error{"unmatched ')' in regular expression"};
        return n;
    }

private:
    bool at_end() const { return p_ >= s_.size(); }
    // Past the end this gives 0, which equals none of the syntax characters the parser looks for.
    char32_t peek(size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : 0; }
    bool eat(char32_t c) {
        if (!at_end() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // Keeps only the first message and moves p_ to the end, so every loop above stops; the empty
    // Node returned is never used because error_ is set.
    Node fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        p_ = s_.size();
        return {};
    }

    Node disjunction() {
        // A lone alternative is returned as its Concat, without an Alt around it.
        Node first = alternative();
        if (at_end() || peek() != '|') return first;
        Node alt;
        alt.kind = Node::Alt;
        alt.children.push_back(std::move(first));
        while (eat('|')) alt.children.push_back(alternative());
        return alt;
    }

    Node alternative() {
        Node seq;
        seq.kind = Node::Concat;
        while (!at_end() && peek() != '|' && peek() != ')' && error_.empty()) seq.children.push_back(term());
        return seq;
    }

    Node term() {
        // Assertions return at once without a quantifier, so "^*" reaches atom at '*' and fails
        // with "nothing to repeat".
        char32_t c = peek();
        if (c == '^') {
            ++p_;
            Node n;
            n.kind = Node::Begin;
            return n;
        }
        if (c == '$') {
            ++p_;
            Node n;
            n.kind = Node::End;
            return n;
        }
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            Node n;
            n.kind = peek(1) == 'b' ? Node::WordBoundary : Node::NotWordBoundary;
            p_ += 2;
            return n;
        }
        if (c == '(' && peek(1) == '?' && (peek(2) == '=' || peek(2) == '!')) {
            Node n;
            n.kind = Node::Look;
            n.negate = peek(2) == '!';
            p_ += 3;
            // The lookahead's body becomes its own sub-program at compile time and is tested
            // there, anchored at the current position.
            n.children.push_back(disjunction());
            if (!eat(')')) return fail("unterminated group");
            return n;  // lookaheads take no quantifier in Unicode mode
        }
        if (c == '(' && peek(1) == '?' && peek(2) == '<' && (peek(3) == '=' || peek(3) == '!'))
            return fail("lookbehind is not supported");
        Node a = atom();
        if (!error_.empty()) return a;
        return quantified(std::move(a));
    }

    // A "{n}", "{n,}" or "{n,m}" at p_, or false (and p_ unchanged).
    bool braces(int& min, int& max) {
        // The scan uses q, so p_ moves only on success; "{,3}" has no first number and is refused
        // here.
        size_t q = p_;
        auto number = [&](int& out) {
            size_t start = q;
            long long v = 0;
            while (q < s_.size() && s_[q] >= '0' && s_[q] <= '9') {
                // Digits go on being read but the value stops at INT_MAX.
                v = std::min<long long>(v * 10 + (s_[q] - '0'), std::numeric_limits<int>::max());
                ++q;
            }
            out = int(v);
            return q > start;
        };
        if (q >= s_.size() || s_[q] != '{') return false;
        ++q;
        if (!number(min)) return false;
        max = min;
        if (q < s_.size() && s_[q] == ',') {
            ++q;
            max = -1;
            // "{2,}" keeps max at -1, unbounded; "{2,5}" reads 5.
            if (q < s_.size() && s_[q] >= '0' && s_[q] <= '9') number(max);
        }
        if (q >= s_.size() || s_[q] != '}') return false;
        p_ = q + 1;
        return true;
    }

    Node quantified(Node a) {
        int min, max;
        char32_t c = peek();
        if (c == '*') min = 0, max = -1, ++p_;
        else if (c == '+') min = 1, max = -1, ++p_;
        else if (c == '?') min = 0, max = 1, ++p_;
        else if (c == '{') {
            if (!braces(min, max)) return fail("lone '{' in regular expression");
            // "{3,1}" fails; an unbounded max (-1) is exempt from the check.
            if (max >= 0 && max < min) return fail("numbers out of order in quantifier");
        } else
            return a;
        eat('?');  // lazy or greedy: the same strings match as a whole
        if (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{') return fail("nothing to repeat");
        Node r;
        r.kind = Node::Repeat;
        r.min = min;
        r.max = max;
        r.children.push_back(std::move(a));
        return r;
    }

    Node atom() {
        char32_t c = peek();
        switch (c) {
        case '.': {
            ++p_;
            Node n;
            n.kind = Node::Set;
            // Any code point except the four line terminators: \n, \r, U+2028 and U+2029.
            n.set = {{{'\n', '\n'}, {'\r', '\r'}, {0x2028, 0x2029}}, true};
            return n;
        }
        case '(': {
            ++p_;
            // "(?:" and "(?<name>" group like "(", and the group returns its inner node directly,
            // with no Node of its own.
            if (eat('?')) {
                if (eat(':')) {
                } else if (eat('<')) {
                    // A named group: the name only labels it.
                    size_t start = p_;
                    while (!at_end() && peek() != '>') ++p_;
                    // An empty name "(?<>" or one with no closing '>' fails.
                    if (at_end() || p_ == start) return fail("invalid group name");
                    ++p_;
                } else {
                    return fail("invalid group");
                }
            }
            Node inner = disjunction();
            if (!eat(')')) return fail("unterminated group");
            return inner;
        }
        case '[':
            return klass();
        case '\\': {
            ++p_;
            CharSet set;
            // escape may leave its own message (property escapes, backreferences); otherwise the
            // message is the general one.
            if (!escape(set, false)) return fail(error_.empty() ? "invalid escape" : error_);
            Node n;
            n.kind = Node::Set;
            n.set = std::move(set);
            return n;
        }
        case '*': case '+': case '?':
            return fail("nothing to repeat");
        // A '{' that starts no valid quantifier fails here or in quantified; closing characters
        // never stand alone.
        case '{': case '}': case ']': case ')':
            return fail("lone syntax character in regular expression");
        default: {
            ++p_;
            Node n;
            n.kind = Node::Set;
            n.set.ranges.push_back({c, c});
            return n;
        }
        }
    }

    static bool hex(char32_t c, int& v) {
        if (c >= '0' && c <= '9') v = int(c - '0');
        else if (c >= 'a' && c <= 'f') v = int(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v = int(c - 'A' + 10);
        else return false;
        return true;
    }

    // Exactly count digits must follow: "\x4" fails, "\x41" gives 'A'.
    bool hex_digits(size_t count, char32_t& out) {
        out = 0;
        for (size_t i = 0; i < count; ++i) {
            int v;
            if (!hex(peek(), v)) return false;
            out = out * 16 + char32_t(v);
            ++p_;
        }
        return true;
    }

    // After a backslash: the character or class it names, into set.
    bool escape(CharSet& set, bool in_class) {
        if (at_end()) return false;
        char32_t c = s_[p_++];
        auto single = [&](char32_t v) {
            set.ranges.push_back({v, v});
            return true;
        };
        auto with = [&](CharSet cs, bool negate) {
            if (negate) {
                // Complement of the ranges (they are sorted and disjoint).
                CharSet out;
                // \D walks digit_set ('0' to '9') and yields 0 to '0'-1 and '9'+1 to U+10FFFF.
                char32_t next = 0;
                for (auto r : cs.ranges) {
                    if (r.lo > next) out.ranges.push_back({next, r.lo - 1});
                    next = r.hi + 1;
                }
                if (next <= kMaxCode) out.ranges.push_back({next, kMaxCode});
                cs = out;
            }
            set.ranges.insert(set.ranges.end(), cs.ranges.begin(), cs.ranges.end());
            return true;
        };
        switch (c) {
        case 'd': return with(digit_set(), false);
        case 'D': return with(digit_set(), true);
        case 'w': return with(word_set(), false);
        case 'W': return with(word_set(), true);
        case 's': return with(space_set(), false);
        case 'S': return with(space_set(), true);
        case 'n': return single('\n');
        case 'r': return single('\r');
        case 't': return single('\t');
        case 'v': return single('\v');
        case 'f': return single('\f');
        case 'b':
            // Outside a class \b never gets here: term takes it as a word boundary before atom is
            // called.
            if (in_class) return single('\b');
            return false;
        case '0':
            // "\0" followed by a digit is refused, so no octal escapes are read.
            if (peek() >= '0' && peek() <= '9') return false;
            return single(0);
        case 'c': {
            char32_t l = peek();
            if (!((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z'))) return false;
            ++p_;
            // \cJ and \cj both give 10: 'J' is 74 and 'j' is 106, and both leave 10 modulo 32.
            return single(l % 32);
        }
        case 'x': {
            char32_t v;
            if (!hex_digits(2, v)) return false;
            return single(v);
        }
        case 'u': {
            char32_t v;
            // The braced form takes any number of hex digits but stops as soon as the value passes
            // U+10FFFF.
            if (eat('{')) {
                v = 0;
                size_t start = p_;
                int d;
                while (hex(peek(), d)) {
                    v = v * 16 + char32_t(d);
                    if (v > kMaxCode) return false;
                    ++p_;
                }
                if (p_ == start || !eat('}')) return false;
                return single(v);
            }
            if (!hex_digits(4, v)) return false;
            if (v >= 0xD800 && v <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
                size_t save = p_;
                p_ += 2;
                char32_t lo;
                if (hex_digits(4, lo) && lo >= 0xDC00 && lo <= 0xDFFF) return single(0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00));
                // Without a trail surrogate the reader goes back and the lead stands as its own
                // code point.
                p_ = save;
            }
            return single(v);
        }
        case 'p': case 'P':
            error_ = "Unicode property escapes are not supported";
            return false;
        case 'k':
            error_ = "backreferences are not supported";
            return false;
        default:
            break;
        }
        if (c >= '1' && c <= '9') {
            error_ = "backreferences are not supported";
            return false;
        }
        // Identity escapes are allowed only for syntax characters and '/'; an escaped letter such
        // as "\q" is refused.
        static const std::u32string syntax = U"^$\\.*+?()[]{}|/";
        if (syntax.find(c) != std::u32string::npos) return single(c);
        // Inside a class some further punctuation may be escaped as itself.
        if (in_class && std::u32string(U"-&!#%,:;<=>@`~").find(c) != std::u32string::npos) return single(c);
        return false;
    }

    Node klass() {
        ++p_;  // [
        Node n;
        n.kind = Node::Set;
        // A leading '^' negates the whole class through the set's negated flag.
        n.set.negated = eat('^');
        // These may not appear unescaped in a class: '-' is taken only between two range ends, so
        // "[-a]" and "[a-]" fail.
        static const std::u32string reserved_single = U"()[{}/-|";
        static const std::u32string doubled = U"&!#$%*+,.:;<=>?@^`~";
        while (true) {
            if (at_end()) return fail("unterminated character class");
            if (eat(']')) break;
            // One class atom; it may start a range.
            auto one = [&](CharSet& out) -> bool {
                char32_t c = peek();
                if (c == '\\') {
                    ++p_;
                    return escape(out, true);
                }
                if (reserved_single.find(c) != std::u32string::npos) {
                    error_ = c == '[' ? "nested character classes are not supported" : "unescaped syntax character in class";
                    return false;
                }
                // A doubled punctuator such as "&&" is refused; a single one is an ordinary
                // character.
                if (doubled.find(c) != std::u32string::npos && peek(1) == c) {
                    error_ = "reserved double punctuator in class";
                    return false;
                }
                ++p_;
                out.ranges.push_back({c, c});
                return true;
            };
            CharSet lo;
            if (!one(lo)) return fail(error_.empty() ? "invalid class escape" : error_);
            // "a-z" forms a range; "a-]" leaves '-' to the next atom, and "a--" is refused as set
            // syntax.
            if (peek() == '-' && peek(1) != ']' && peek(1) != '-') {
                ++p_;
                CharSet hi;
                if (!one(hi)) return fail(error_.empty() ? "invalid class escape" : error_);
                // Both ends must be single characters, so "[\d-z]" fails.
                if (lo.ranges.size() != 1 || hi.ranges.size() != 1 || lo.ranges[0].lo != lo.ranges[0].hi ||
                    hi.ranges[0].lo != hi.ranges[0].hi)
                    return fail("invalid class range");
                if (lo.ranges[0].lo > hi.ranges[0].lo) return fail("class range out of order");
                n.set.ranges.push_back({lo.ranges[0].lo, hi.ranges[0].lo});
            } else if (peek() == '-' && peek(1) == '-') {
                return fail("class set operations are not supported");
            } else {
                n.set.ranges.insert(n.set.ranges.end(), lo.ranges.begin(), lo.ranges.end());
            }
        }
        return n;
    }

    // s_ is the source in code points, p_ the read position in it, and error_ the first message.
    std::u32string s_;
    size_t p_ = 0;
    std::string error_;
};

// ---- Automaton ------------------------------------------------------------

struct Inst {
    enum Op { Char, Split, Jmp, Begin, End, WordB, NotWordB, Look, Match } op;
    // Split continues at both x and y; Jmp goes to x; Char tests the character against sets[x];
    // Look runs sub-program x.
    int x = 0, y = 0;  // Split targets / Jmp target / Look: sub-program / Char: set index
    bool negate = false;
};

}  // namespace

struct Regex::Program {
    // The lists are shared between copies of a Regex through program_.
    std::vector<std::vector<Inst>> code;  // [0] is the expression; the rest are lookaheads
    std::vector<CharSet> sets;
    bool ignore_case = false;
};

namespace {

// Only ASCII letters fold, so under ignore_case 'É' and 'é' still differ.
char32_t fold_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
char32_t fold_upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool set_has(const CharSet& s, char32_t c, bool ignore_case) {
    auto in = [&](char32_t v) {
        for (auto r : s.ranges)
            if (v >= r.lo && v <= r.hi) return true;
        return false;
    };
    // The character and both of its ASCII case forms are tried before negation is applied, so
    // under ignore_case "[^a]" refuses 'A' too.
    bool hit = in(c) || (ignore_case && (in(fold_lower(c)) || in(fold_upper(c))));
    return hit != s.negated;
}

class Compiler {
public:
    explicit Compiler(Regex::Program& p) : prog_(p) {}

    // The slot is reserved before emitting, and the code is built in a local vector and moved in
    // only at the end, because lookaheads met while emitting append further lists to prog_.code.
    Result<int> compile(const Node& n) {
        int index = int(prog_.code.size());
        prog_.code.emplace_back();
        std::vector<Inst> code;
        if (!emit(n, code)) return Error{"regular expression too large"};
        code.push_back({Inst::Match});
        prog_.code[size_t(index)] = std::move(code);
        return index;
    }

private:
    bool emit(const Node& n, std::vector<Inst>& code) {
        if (code.size() > kMaxProgram) return false;
        switch (n.kind) {
        case Node::Empty:
            return true;
        case Node::Set:
            // Each Set gets its own table entry, and the Char's x is that entry's index.
            prog_.sets.push_back(n.set);
            code.push_back({Inst::Char, int(prog_.sets.size() - 1)});
            return true;
        case Node::Concat:
            for (auto& c : n.children)
                if (!emit(c, code)) return false;
            return true;
        // "a|b|c" becomes Split, a, Jmp, Split, b, Jmp, c: each Split tries its own alternative
        // first and jumps to the next Split on failure, while every Jmp is patched to go past the
        // last alternative.
        case Node::Alt: {
            std::vector<size_t> jumps;
            for (size_t i = 0; i < n.children.size(); ++i) {
                size_t split = code.size();
                if (i + 1 < n.children.size()) code.push_back({Inst::Split});
                if (!emit(n.children[i], code)) return false;
                if (i + 1 < n.children.size()) {
                    jumps.push_back(code.size());
                    code.push_back({Inst::Jmp});
                    code[split].x = int(split + 1);
                    code[split].y = int(code.size());
                }
            }
            for (size_t j : jumps) code[j].x = int(code.size());
            return true;
        }
        case Node::Repeat: {
            const Node& body = n.children[0];
            // A body that emits nothing (an empty group) repeats as nothing.
            size_t before = code.size();
            if (!emit(body, code)) return false;
            // The body is emitted once as a trial: if it produced no instructions the repeat adds
            // nothing, otherwise the trial is cut off and the real copies follow.
            if (code.size() == before) return true;
            code.resize(before);
            for (int i = 0; i < n.min; ++i)
                if (!emit(body, code) || code.size() > kMaxProgram) return false;
            if (n.max < 0) {
                size_t loop = code.size();
                code.push_back({Inst::Split});
                if (!emit(body, code)) return false;
                code.push_back({Inst::Jmp, int(loop)});
                code[loop].x = int(loop + 1);
                // An unbounded repeat ends in a loop: Split into the body or out, and a Jmp back
                // to the Split.
                code[loop].y = int(code.size());
            } else {
                std::vector<size_t> splits;
                for (int i = n.min; i < n.max; ++i) {
                    splits.push_back(code.size());
                    code.push_back({Inst::Split});
                    if (!emit(body, code) || code.size() > kMaxProgram) return false;
                }
                for (size_t s : splits) {
                    code[s].x = int(s + 1);
                    // "a{2,4}" becomes a, a, Split, a, Split, a, and every Split's way out goes
                    // past the last copy.
                    code[s].y = int(code.size());
                }
            }
            return true;
        }
        case Node::Begin:
            code.push_back({Inst::Begin});
            return true;
        case Node::End:
            code.push_back({Inst::End});
            return true;
        case Node::WordBoundary:
            code.push_back({Inst::WordB});
            return true;
        case Node::NotWordBoundary:
            code.push_back({Inst::NotWordB});
            return true;
        case Node::Look: {
            auto sub = compile(n.children[0]);
            if (!sub) return false;
            Inst look{Inst::Look, *sub};
            look.negate = n.negate;
            code.push_back(look);
            return true;
        }
        }
        // Reached only for a kind the switch does not name.
        return false;
    }

    Regex::Program& prog_;
};

bool is_word(const std::u32string& t, long i) {
    // Positions outside the text count as non-word, so \b holds before a word at the very start or
    // after one at the very end.
    if (i < 0 || i >= long(t.size())) return false;
    char32_t c = t[size_t(i)];
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Runs sub-program `which` over text from start; true once Match is reached.
// Unanchored: a thread also starts at every later position.
bool run(const Regex::Program& prog, int which, const std::u32string& text, size_t start, bool anchored) {
    const auto& code = prog.code[size_t(which)];
    const size_t n = code.size();
    std::vector<int> current, next, stack;
    // mark[pc] holds the last position at which pc was added, so each instruction is added at most
    // once per position and the work per step is bounded by the program size.
    std::vector<size_t> mark(n, size_t(-1));
    bool matched = false;

    // Follows every empty step from pc at position i, collecting Char steps.
    auto add = [&](std::vector<int>& list, int pc0, size_t i) {
        stack.assign(1, pc0);
        // Once Match is reached, nothing more is explored.
        while (!stack.empty() && !matched) {
            int pc = stack.back();
            stack.pop_back();
            if (mark[size_t(pc)] == i) continue;
            mark[size_t(pc)] = i;
            const Inst& in = code[size_t(pc)];
            switch (in.op) {
            case Inst::Char:
                list.push_back(pc);
                break;
            case Inst::Match:
                matched = true;
                break;
            case Inst::Jmp:
                stack.push_back(in.x);
                break;
            case Inst::Split:
                stack.push_back(in.y);
                // x is pushed last, so it is explored first; for a yes-or-no answer the order does
                // not change the result.
                stack.push_back(in.x);
                break;
            case Inst::Begin:
                // Begin holds only at position 0 of the whole text, even inside a lookahead
                // started later.
                if (i == 0) stack.push_back(pc + 1);
                break;
            case Inst::End:
                if (i == text.size()) stack.push_back(pc + 1);
                break;
            case Inst::WordB:
            case Inst::NotWordB: {
                bool boundary = is_word(text, long(i) - 1) != is_word(text, long(i));
                if (boundary == (in.op == Inst::WordB)) stack.push_back(pc + 1);
                break;
            }
            case Inst::Look:
                // The lookahead runs its own sub-program anchored at i, with fresh state; negate
                // turns a match into a refusal.
                if (run(prog, in.x, text, i, true) != in.negate) stack.push_back(pc + 1);
                break;
            }
        }
    };

    // Marks are per position, and each position is visited once, in order.
    for (size_t i = start;; ++i) {
        // Unanchored, a new thread starts at every position, which makes the search find a match
        // anywhere; a lookahead starts only at its own position.
        if (!anchored || i == start) add(current, 0, i);
        if (matched) return true;
        // An anchored run with no threads left can never match; an unanchored one continues while
        // there is text, because new threads keep starting.
        if (i >= text.size() || (current.empty() && anchored)) return false;
        next.clear();
        for (int pc : current) {
            const Inst& in = code[size_t(pc)];
            // A Char step that accepts text[i] continues at the next instruction at position i +
            // 1.
            if (set_has(prog.sets[size_t(in.x)], text[i], prog.ignore_case)) add(next, pc + 1, i + 1);
            if (matched) return true;
        }
        std::swap(current, next);
    }
}

}  // namespace

// Goes through UTF-16 and joins each surrogate pair into one code point; a surrogate without a
// partner is kept as its own value.
std::u32string decode_code_points(std::string_view utf8) {
    std::u16string u16 = utf8_to_utf16(utf8);
    std::u32string out;
    for (size_t i = 0; i < u16.size(); ++i) {
        char32_t c = u16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        out += c;
    }
    return out;
}

// The tree is parsed first and then compiled into a new Program; the first error from either step
// is returned.
Result<Regex> Regex::compile(std::string_view source, bool ignore_case) {
    Parser parser(decode_code_points(source));
    auto tree = parser.parse();
    if (!tree) return tree.error();
    auto program = std::make_shared<Program>();
    program->ignore_case = ignore_case;
    Compiler compiler(*program);
    auto main = compiler.compile(*tree);
    if (!main) return main.error();
    Regex r;
    r.program_ = std::move(program);
    return r;
}

// Runs the main program unanchored from position 0: true when the expression matches anywhere in
// the text.
bool Regex::test(std::string_view text) const { return run(*program_, 0, decode_code_points(text), 0, false); }

}  // namespace shell
