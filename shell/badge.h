// The app's unread badge, drawn by us: a round red badge with the count (up
// to 99, "99+" beyond) or, without a count, a dot. Pixels in, pixels out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "context.h"

namespace shell {

struct Badge {
    // Nothing: a flag, shown as a dot. Never 0 (that is no badge).
    std::optional<uint64_t> count;
    bool operator==(const Badge&) const = default;
};

// "7", "99", "99+"; empty for a flag.
std::string badge_text(const Badge& badge);
// What it says in words: "3 unread", "99+ unread"; "unread" for a flag.
std::string badge_description(const Badge& badge);

// The badge alone, filling a size x size square (transparent around the
// disc): the taskbar's overlay icon.
Icon draw_badge(const Badge& badge, uint32_t size);

// icon with the badge over its top-right corner: the tray icon.
Icon add_badge(const Icon& icon, const Badge& badge);

}  // namespace shell
