#include "program.h"

namespace tavolin {

// Filled in with the command permissions.
shell::Result<shell::acl::CommandAccessTable> access_table() { return shell::acl::CommandAccessTable{}; }

}  // namespace tavolin
