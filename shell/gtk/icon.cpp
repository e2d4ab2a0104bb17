#include "shell/platform.h"

namespace shell {

// Interim until the GTK backend decodes the packaged icon.
std::optional<Icon> default_window_icon() { return std::nullopt; }

}  // namespace shell
