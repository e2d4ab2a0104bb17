#include "download.h"

#include <cerrno>
#include <cstdint>

#include "regex.h"
#include "utf.h"

namespace shell {

namespace {

// Characters that would make a name lie about itself or break a line:
// controls, and the invisible ones that reorder or hide text (a right-to-left
// override turns "gpj.exe" into what reads as "exe.jpg").
bool unfit(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

// The first n bytes of text, or fewer, so that no character is cut.
std::string_view head(std::string_view text, size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// A name's extension, its dot included: the last one, with ".tar" before
// it where there is one. None for a name that is all extension, or one too
// long to be one.
size_t extension_at(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return name.size();
    constexpr std::string_view tar = ".tar";
    if (dot > tar.size() && name.compare(dot - tar.size(), tar.size(), tar) == 0) return dot - tar.size();
    return dot;
}

// stem + suffix + extension, the stem cut so that it all fits.
std::string fit(const std::string& name, const std::string& suffix) {
    size_t at = extension_at(name);
    std::string_view extension = std::string_view(name).substr(at);
    if (suffix.size() + extension.size() >= kMaxDownloadName) extension = {};
    size_t room = kMaxDownloadName - suffix.size() - extension.size();
    std::string out(head(std::string_view(name).substr(0, at), room));
    return out + suffix + std::string(extension);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
    std::string name;
    for (char32_t c : decode_code_points(suggested)) append_utf8(name, c == '/' || c == '\\' || unfit(c) ? '_' : c);
    size_t first = name.find_first_not_of(". ");
    size_t last = name.find_last_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty()) return "download";
    return fit(name, "");
}

std::string numbered_file_name(const std::string& name, unsigned attempt) {
    if (attempt == 0) return name;
    return fit(name, " (" + std::to_string(attempt) + ")");
}

Result<std::string> reserve_file_name(const std::string& name,
                                      const std::function<Result<bool>(const std::string&)>& create) {
    for (unsigned attempt = 0; attempt < kDownloadNameAttempts; ++attempt) {
        std::string candidate = numbered_file_name(name, attempt);
        auto made = create(candidate);
        if (!made) return made.error();
        if (made.value()) return candidate;
    }
    return Error{"every name like " + name + " is taken", EEXIST};
}

std::string download_done_text(const std::string& name) { return "Downloaded " + name; }

std::string download_failed_text(const std::string& name) { return "Download failed: " + name; }

std::string download_refused_text(const std::string& name) { return "Download blocked: " + name; }

}  // namespace shell
