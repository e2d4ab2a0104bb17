#pragma once

#include <windows.h>

#include "shell/context.h"
#include "shell/result.h"

namespace shell::win32 {

// Reads icon as straight RGBA rows of width x height, taking transparency
// from its mask when its colour bitmap carries no alpha at all.
Result<Icon> decode_icon(HICON icon, int width, int height);

// The layout of a 32-bit bitmap of width x height with its rows top down, in
// which the icon code reads and writes pixels (blue, green, red, alpha).
BITMAPINFO bgra_format(int width, int height);

}  // namespace shell::win32
