// File system paths in the platform's own text: UTF-16 on Windows, bytes
// elsewhere. std::filesystem::path would do the same, but on Windows it links
// the C++ library's whole locale and stream machinery (over half a megabyte)
// into the exe for the few joins and splits we need.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "result.h"

namespace shell {

class Path {
public:
#ifdef _WIN32
    using Char = wchar_t;
    static constexpr Char kSeparator = L'\\';
#else
    using Char = char;
    static constexpr Char kSeparator = '/';
#endif
    using String = std::basic_string<Char>;

    Path() = default;
    explicit Path(String native) : native_(std::move(native)) {}
    // Anything that holds a native path string (std::filesystem::path in the
    // tests and the Linux-only code) converts without a copy through text.
    template <class P>
        requires requires(const P& p) {
            { p.native() } -> std::convertible_to<const String&>;
        }
    Path(const P& other) : native_(other.native()) {}

    static Path from_utf8(std::string_view text);

    const String& native() const { return native_; }
    const Char* c_str() const { return native_.c_str(); }
    bool empty() const { return native_.empty(); }
    // For messages; on Windows an unpaired surrogate reads as U+FFFD.
    std::string utf8() const;

    // name (UTF-8) below this path, with one separator between them.
    Path operator/(std::string_view name) const;
    // text (UTF-8) added to the end of the last name: "state.json" + ".tmp".
    Path& operator+=(std::string_view text);
    // The last name and what follows it are not counted: "a/b" and "a/b/"
    // both have the parent "a" and the name "b". A root ("/", "C:\") is its
    // own parent and has no name.
    Path parent() const;
    std::string file_name() const;  // UTF-8

    friend bool operator==(const Path&, const Path&) = default;

private:
    String native_;
};

bool is_separator(Path::Char c);

// Whether folder, after "." and ".." are resolved by their text alone, is
// inside base or is base itself.
bool is_within(std::string_view folder, std::string_view base);

}  // namespace shell
