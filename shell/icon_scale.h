// Resampling of RGBA icons to the sizes a platform asks for (the tray's small
// icon, for one).
#pragma once

#include <cstdint>

#include "context.h"

namespace shell {

// Returns icon resampled to width x height with an area-weighted box filter.
// Colours are weighted by alpha, so transparent pixels do not darken the
// edges. An empty icon or an empty target gives an empty icon.
Icon scale_icon(const Icon& icon, uint32_t width, uint32_t height);

}  // namespace shell
