// Start at login on Linux desktops: an XDG autostart entry, with the same
// enable / disable / is-enabled contract as the Windows Run value.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "autostart.h"
#include "shell/file.h"
#include "shell/utf.h"

namespace tavolin::services::xdg {
namespace {

namespace fs = std::filesystem;

constexpr int kInvalidData = 13;  // reported like the Windows "invalid data"
// Far above the few lines we write.
constexpr size_t kMaxEntrySize = 64 * 1024;

// The characters that make an Exec argument need quotes.
bool reserved(char c) { return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr; }

// The escapes of a desktop entry's string values, applied after quoting.
std::string escape_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string quote_argument(std::string_view arg, bool always) {
    bool quote = always || arg.empty() || std::any_of(arg.begin(), arg.end(), reserved);
    std::string out;
    if (quote) out += '"';
    for (char c : arg) {
        if (c == '%') {
            out += "%%";  // a lone % would start a field code
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

fs::path entry_path(const shell::Path& folder, const std::string& name) {
    return fs::path(folder.native()) / (name + ".desktop");
}

shell::Error io_error(const std::string& what, const fs::path& path, int code) {
    return shell::Error{what + " " + path.string() + ": " + std::generic_category().message(code), code};
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string exec_argument(std::string_view arg) { return escape_value(quote_argument(arg, false)); }

std::string entry_text(const LoginRecord& record) {
    std::string exec = quote_argument(record.executable, true);
    for (const auto& arg : record.args) exec += " " + quote_argument(arg, false);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escape_value(record.name) + "\n"
           "Exec=" + escape_value(exec) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

shell::Status enable(const shell::Path& folder, const LoginRecord& record) {
    std::error_code ec;
    fs::create_directories(folder.native(), ec);
    if (ec) return io_error("cannot create", folder.native(), ec.value());

    // Written beside the entry and renamed over it, so a crash or a full disk
    // never leaves the session manager half an entry.
    fs::path target = entry_path(folder, record.name);
    if (auto st = shell::replace_file(target, entry_text(record)); !st)
        return shell::Error{"cannot write " + target.string() + ": " + st.error().message, st.error().code};
    return {};
}

shell::Status disable(const shell::Path& folder, const std::string& name) {
    std::error_code ec;
    fs::path path = entry_path(folder, name);
    fs::remove(path, ec);  // a missing entry is not an error
    if (ec) return io_error("cannot remove", path, ec.value());
    return {};
}

shell::Result<bool> is_enabled(const shell::Path& folder, const std::string& name) {
    fs::path path = entry_path(folder, name);
    auto exists = shell::entry_exists(path);
    if (!exists) return io_error("cannot read", path, int(exists.error().code));
    if (!exists.value()) return false;
    // Only a regular file: a FIFO planted there would otherwise hold the
    // tray's start on the open for ever.
    auto read = shell::read_regular_file(path, kMaxEntrySize);
    if (!read) return shell::Error{"cannot read " + path.string() + ": " + read.error().message, read.error().code};
    const std::string& text = read.value();
    if (shell::sanitize_utf8(text) != text) return shell::Error{path.string() + " is not UTF-8 text", kInvalidData};

    bool in_entry = false, seen_entry = false, hidden = false, turned_off = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            in_entry = t == "[Desktop Entry]";
            seen_entry |= in_entry;
            continue;
        }
        if (!in_entry) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(std::string_view(t).substr(0, eq));
        std::string value = trim(std::string_view(t).substr(eq + 1));
        if (key == "Hidden") hidden = value == "true";
        if (key == "X-GNOME-Autostart-enabled") turned_off = value == "false";
    }
    if (!seen_entry) return shell::Error{path.string() + " is not a desktop entry", kInvalidData};
    return !hidden && !turned_off;
}

}  // namespace tavolin::services::xdg
