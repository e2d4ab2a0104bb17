/*
 * Turns the script byte arrays linked into the program into the page scripts of the global API, in
 * a fixed order.
 */
#include "program.h"

namespace embedded {
extern const uint8_t js_core[];
extern const size_t js_core_size;
extern const uint8_t js_autostart[];
extern const size_t js_autostart_size;
extern const uint8_t js_notification[];
extern const size_t js_notification_size;
extern const uint8_t js_opener[];
extern const size_t js_opener_size;
extern const uint8_t js_window_state[];
extern const size_t js_window_state_size;
}  // namespace embedded

namespace tavolin {

namespace {
// Copies exactly size bytes, so an array needs no terminating NUL and may hold NUL bytes of its
// own.
std::string text(const uint8_t* bytes, size_t size) { return std::string(reinterpret_cast<const char*>(bytes), size); }
}  // namespace

// Builds a fresh copy of every script on each call; callers get five strings, with core first.
std::vector<std::string> global_api_scripts() {
    using namespace embedded;
    // The first publishes the global object; the others extend it.
    return {text(js_core, js_core_size), text(js_autostart, js_autostart_size),
            text(js_notification, js_notification_size), text(js_opener, js_opener_size),
            text(js_window_state, js_window_state_size)};
}

}  // namespace tavolin
