#include "badge.h"

#include <algorithm>
#include <cmath>

#include "icon_scale.h"

namespace shell {

namespace {

// Drawn four times as large with hard edges, then scaled down: the box
// filter gives the edges their anti-aliasing.
constexpr uint32_t kSupersample = 4;
constexpr uint8_t kRed[3] = {0xD9, 0x30, 0x25};
constexpr uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};

// Digits and "+" of a font of our own, 3 x 5; bit 2 is the left column.
constexpr uint8_t kGlyphs[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 7, 2, 0},
};

const uint8_t* glyph(char c) {
    if (c >= '0' && c <= '9') return kGlyphs[c - '0'];
    if (c == '+') return kGlyphs[10];
    return nullptr;
}

void paint(Icon& image, uint32_t x, uint32_t y, const uint8_t (&colour)[3]) {
    uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
    p[3] = 0xFF;
}

}  // namespace

std::string badge_text(const Badge& badge) {
    if (!badge.count) return {};
    return *badge.count > 99 ? "99+" : std::to_string(*badge.count);
}

std::string badge_description(const Badge& badge) {
    std::string text = badge_text(badge);
    return text.empty() ? "unread" : text + " unread";
}

Icon draw_badge(const Badge& badge, uint32_t size) {
    if (size == 0) return {};
    const uint32_t big = size * kSupersample;
    Icon image;
    image.width = image.height = big;
    image.rgba.assign(size_t(big) * big * 4, 0);

    // A white ring around the red disc keeps it apart from what lies under it.
    const double radius = big / 2.0;
    const double ring = std::max(1.0, std::round(size / 16.0)) * kSupersample;
    for (uint32_t y = 0; y < big; ++y)
        for (uint32_t x = 0; x < big; ++x) {
            const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d <= radius - ring)
                paint(image, x, y, kRed);
            else if (d <= radius)
                paint(image, x, y, kWhite);
        }

    const std::string text = badge_text(badge);
    if (!text.empty()) {
        // The text's box, 4n - 1 by 5 font units, inside the disc.
        const double inner = 2 * (radius - ring);
        const double columns = 4.0 * text.size() - 1;
        const double unit = std::min(0.78 * inner / columns, 0.5 * inner / 5);
        const double left = radius - columns * unit / 2, top = radius - 5 * unit / 2;
        for (uint32_t y = 0; y < big; ++y)
            for (uint32_t x = 0; x < big; ++x) {
                const double fx = (x + 0.5 - left) / unit, fy = (y + 0.5 - top) / unit;
                if (fx < 0 || fy < 0 || fx >= columns || fy >= 5) continue;
                const int cell = int(fx), row = int(fy);
                if (cell % 4 == 3) continue;  // the gap between two glyphs
                const uint8_t* g = glyph(text[size_t(cell / 4)]);
                if (g && (g[row] >> (2 - cell % 4)) & 1) paint(image, x, y, kWhite);
            }
    }
    return scale_icon(image, size, size);
}

Icon add_badge(const Icon& icon, const Badge& badge) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < size_t(icon.width) * icon.height * 4) return icon;
    const uint32_t side = std::min(icon.width, icon.height);
    // A count must stay legible; a dot says enough smaller.
    const double share = badge.count ? 0.6 : 0.42;
    const uint32_t size = std::min(side, std::max<uint32_t>(6, uint32_t(std::lround(side * share))));
    const Icon mark = draw_badge(badge, size);

    Icon out = icon;
    out.rgba.resize(size_t(icon.width) * icon.height * 4);
    const uint32_t left = icon.width - size;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint8_t* s = &mark.rgba[(size_t(y) * size + x) * 4];
            uint8_t* d = &out.rgba[(size_t(y) * icon.width + left + x) * 4];
            // Straight alpha, source over destination.
            const double sa = s[3] / 255.0, da = d[3] / 255.0;
            const double a = sa + da * (1 - sa);
            if (a <= 0) continue;
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t(std::lround(std::clamp((s[c] * sa + d[c] * da * (1 - sa)) / a, 0.0, 255.0)));
            d[3] = uint8_t(std::lround(a * 255));
        }
    return out;
}

}  // namespace shell
