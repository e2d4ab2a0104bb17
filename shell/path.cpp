/*
 * Implements Path's joins and splits on its native string, turning UTF-8 arguments into native
 * text first, and checks containment by text alone. root_length keeps parent and file_name from
 * walking into a root, which is why a root is its own parent. is_within compares the name lists
 * normal_parts leaves once empty and "." names are dropped and ".." cancels the name before it.
 */
#include "path.h"

#include <vector>

#include "utf.h"

namespace shell {

// On Windows both slashes count, so a path typed with '/' splits the same as one with '\'.
bool is_separator(Path::Char c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

namespace {

Path::String native_text(std::string_view utf8) {
#ifdef _WIN32
    return to_wide(utf8);
#else
    return Path::String(utf8);
#endif
}

// Where the root ends: "/" on POSIX, "C:\" or "\" on Windows.
size_t root_length(const Path::String& text) {
#ifdef _WIN32
    // A colon in second place is taken as a drive: "C:\x" has a root of 3 characters, "C:x" a root
    // of 2.
    if (text.size() >= 2 && text[1] == L':') return text.size() >= 3 && is_separator(text[2]) ? 3 : 2;
#endif
    return !text.empty() && is_separator(text[0]) ? 1 : 0;
}

}  // namespace

Path Path::from_utf8(std::string_view text) { return Path(native_text(text)); }

std::string Path::utf8() const {
#ifdef _WIN32
    return from_wide(native_);
#else
    return native_;
#endif
}

Path Path::operator/(std::string_view name) const {
    String joined = native_;
    // The separator is added only when missing: "/" joined with "a" gives "/a", not "//a", and an
    // empty path gives the bare name.
    if (!joined.empty() && !is_separator(joined.back())) joined += kSeparator;
    joined += native_text(name);
    return Path(std::move(joined));
}

Path& Path::operator+=(std::string_view text) {
    native_ += native_text(text);
    return *this;
}

Path Path::parent() const {
    size_t root = root_length(native_);
    size_t end = native_.size();
    while (end > root && is_separator(native_[end - 1])) --end;
    while (end > root && !is_separator(native_[end - 1])) --end;
    while (end > root && is_separator(native_[end - 1])) --end;
    return Path(native_.substr(0, end));
}

std::string Path::file_name() const {
    size_t root = root_length(native_);
    size_t end = native_.size();
    while (end > root && is_separator(native_[end - 1])) --end;
    size_t start = end;
    while (start > root && !is_separator(native_[start - 1])) --start;
    return Path(native_.substr(start, end - start)).utf8();
}

namespace {

struct Parts {
    bool rooted = false;
    std::vector<std::string_view> names;
};

Parts normal_parts(std::string_view text) {
    Parts parts;
#ifdef _WIN32
    auto separator = [](char c) { return c == '/' || c == '\\'; };
#else
    auto separator = [](char c) { return c == '/'; };
#endif
    // Only a leading separator makes text rooted, so on Windows "C:" is kept as an ordinary first
    // name.
    parts.rooted = !text.empty() && separator(text[0]);
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        std::string_view name = text.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        // ".." cancels only a real name, so "a/../.." keeps one "..", while "a/.." leaves no
        // names.
        if (name == ".." && !parts.names.empty() && parts.names.back() != "..") {
            parts.names.pop_back();
            continue;
        }
        if (name == ".." && parts.rooted) continue;  // nothing is above the root
        parts.names.push_back(name);
    }
    return parts;
}

}  // namespace

bool is_within(std::string_view folder, std::string_view base) {
    // An empty base contains nothing, not even an empty folder.
    if (base.empty()) return false;
    Parts inner = normal_parts(folder), outer = normal_parts(base);
    // Whole names are compared, so "/ab" is not within "/a", and a rooted path is never within an
    // unrooted one.
    if (inner.rooted != outer.rooted || inner.names.size() < outer.names.size()) return false;
    for (size_t i = 0; i < outer.names.size(); ++i)
        if (inner.names[i] != outer.names[i]) return false;
    return true;
}

}  // namespace shell
