// Interim: the WebHost's page messages until the command bridge lands.
#include "shell/webhost.h"

namespace shell {

void WebHost::on_message(Window&, const std::string&, const std::string&) {}

}  // namespace shell
