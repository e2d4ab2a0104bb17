#pragma once

#include <windows.h>

#include "shell/context.h"
#include "shell/result.h"
#include "shell/win32/handle.h"

namespace shell::win32 {

// Reads icon as straight RGBA rows of width x height, taking transparency
// from its mask when its colour bitmap carries no alpha at all.
Result<Icon> decode_icon(HICON icon, int width, int height);

// The layout of a 32-bit bitmap of width x height with its rows top down, in
// which the icon code reads and writes pixels (blue, green, red, alpha).
BITMAPINFO bgra_format(int width, int height);

// An alpha icon of icon's own size from its straight RGBA rows, with a mask
// for where alpha is not honoured; empty when it cannot be made.
IconHandle icon_from_rgba(const Icon& icon);

}  // namespace shell::win32
