#include "program.h"

namespace tavolin {

// Filled in with the page scripts.
std::vector<std::string> global_api_scripts() { return {}; }

}  // namespace tavolin
