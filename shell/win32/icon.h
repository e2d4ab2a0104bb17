#pragma once

#include <windows.h>

#include "shell/context.h"
#include "shell/result.h"

namespace shell::win32 {

// Reads icon as straight RGBA rows of width x height, taking transparency
// from its mask when its colour bitmap carries no alpha at all.
Result<Icon> decode_icon(HICON icon, int width, int height);

}  // namespace shell::win32
