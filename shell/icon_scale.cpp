/*
 * Resamples an RGBA icon to a new size by averaging, for each target pixel, the source pixels its
 * footprint covers, weighted by how much of each is covered and by its alpha. Invalid input yields
 * an empty icon, an equal size is a plain copy, and any other size goes through the box filter
 * below.
 */
#include "icon_scale.h"

#include <algorithm>
#include <cmath>

namespace shell {

Icon scale_icon(const Icon& icon, uint32_t width, uint32_t height) {
    Icon out;
    // Pixel data shorter than width times height times 4 bytes counts as invalid, so every read
    // below stays inside icon.rgba.
    if (width == 0 || height == 0 || icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() < size_t(icon.width) * icon.height * 4)
        return out;
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * height * 4, 0);
    // Only the first width times height times 4 bytes are copied; any extra bytes in the source
    // are dropped.
    if (width == icon.width && height == icon.height) {
        out.rgba.assign(icon.rgba.begin(), icon.rgba.begin() + out.rgba.size());
        return out;
    }

    const double sx = double(icon.width) / width, sy = double(icon.height) / height;
    for (uint32_t dy = 0; dy < height; ++dy) {
        const double y0 = dy * sy, y1 = y0 + sy;
        for (uint32_t dx = 0; dx < width; ++dx) {
            const double x0 = dx * sx, x1 = x0 + sx;
            double r = 0, g = 0, b = 0, a = 0, area = 0;
            for (uint32_t y = uint32_t(y0); y < icon.height && y < y1; ++y) {
                // wy is how much of source row y lies inside [y0, y1); scaling 32 rows to 24 gives
                // sy = 1.333, and target row 1 covers 1.333 to 2.667, taking 0.667 of row 1 and
                // 0.667 of row 2.
                const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                if (wy <= 0) continue;
                for (uint32_t x = uint32_t(x0); x < icon.width && x < x1; ++x) {
                    const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                    if (wx <= 0) continue;
                    const double w = wx * wy;
                    const uint8_t* p = &icon.rgba[(size_t(y) * icon.width + x) * 4];
                    // Colour sums carry alpha times area, so dividing them by a below gives an
                    // alpha-weighted average colour.
                    const double pa = p[3] * w;
                    r += p[0] * pa;
                    g += p[1] * pa;
                    b += p[2] * pa;
                    a += pa;
                    area += w;
                }
            }
            uint8_t* q = &out.rgba[(size_t(dy) * width + dx) * 4];
            if (area <= 0 || a <= 0) continue;  // fully transparent stays zero
            q[0] = uint8_t(std::lround(std::clamp(r / a, 0.0, 255.0)));
            q[1] = uint8_t(std::lround(std::clamp(g / a, 0.0, 255.0)));
            q[2] = uint8_t(std::lround(std::clamp(b / a, 0.0, 255.0)));
            // Alpha is the plain area-weighted average of the covered alphas.
            q[3] = uint8_t(std::lround(std::clamp(a / area, 0.0, 255.0)));
        }
    }
    return out;
}

}  // namespace shell
