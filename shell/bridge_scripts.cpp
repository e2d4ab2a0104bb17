#include "webhost.h"

namespace shell {

// Filled in with the command bridge.
std::vector<std::string> bridge_scripts() { return {}; }

}  // namespace shell
