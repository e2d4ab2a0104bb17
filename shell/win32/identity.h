// The process's application user model ID: Windows groups the taskbar button
// and files the toasts under it, and matches it with the Start-menu shortcut
// that the installer gives the same ID.
#pragma once

#include <string_view>

#include "shell/result.h"

namespace shell::win32 {

// Must run before the first window is created, or the taskbar has already
// filed that window under the default identity.
Status set_app_user_model_id(std::string_view id);

}  // namespace shell::win32
