// Interim answer of the WebHost, so that the Linux app links and runs before
// the command bridge lands. It is weak: the real definition replaces it as
// soon as it is linked in, and this file goes then.
#include "shell/webhost.h"

namespace shell {

__attribute__((weak)) void WebHost::on_message(Window&, const std::string&, const std::string&) {}

}  // namespace shell
