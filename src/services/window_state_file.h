// The window-state file: one record per window label, read strictly and
// written in one fixed indented layout. The file lives in the user's profile
// and is read again at the next start, so its format never changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/path.h"
#include "shell/result.h"

namespace tavolin::services {

// Sizes and positions in physical pixels; positions in virtual-screen
// coordinates. The members are in the file's order.
struct WindowStateRecord {
    uint32_t width = 0;   // client area
    uint32_t height = 0;  // client area
    int32_t x = 0;        // whole window, frame included
    int32_t y = 0;
    int32_t prev_x = 0;  // x before the last move: places a maximized window
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowStateRecord&) const = default;
};

// A record equal to this one counts as no record at all.
inline constexpr WindowStateRecord kDefaultWindowState{};

using WindowStateCache = std::map<std::string, WindowStateRecord, std::less<>>;

// Nothing when the text is not a usable window-state file: one bad record, a
// duplicate member or trailing bytes spoil the whole file.
std::optional<WindowStateCache> parse_window_state(std::string_view text);

// The whole cache in the file's layout, without a final line break.
std::string format_window_state(const WindowStateCache& cache);

// Reads the file at path; nothing when it is missing, unreadable or unusable.
std::optional<WindowStateCache> read_window_state_file(const shell::Path& path);

// Creates folder (with its parents) and replaces folder/name with the cache.
// The old file stays whole until the new one is complete.
shell::Status write_window_state_file(const shell::Path& folder, const std::string& name,
                                      const WindowStateCache& cache);

}  // namespace tavolin::services
