#include "webhost.h"

namespace embedded {
extern const uint8_t js_ipc[];
extern const size_t js_ipc_size;
extern const uint8_t js_invoke[];
extern const size_t js_invoke_size;
}  // namespace embedded

namespace shell {

std::vector<std::string> bridge_scripts() {
    // window.ipc first: everything else talks through it.
    return {std::string(reinterpret_cast<const char*>(embedded::js_ipc), embedded::js_ipc_size),
            std::string(reinterpret_cast<const char*>(embedded::js_invoke), embedded::js_invoke_size)};
}

}  // namespace shell
