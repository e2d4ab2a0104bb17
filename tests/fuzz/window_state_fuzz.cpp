// The window-state file as found on disk: any bytes; whatever parses must
// come back whole through the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz.h"
#include "src/services/window_state_file.h"

using namespace tavolin::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cache = parse_window_state(text);
    if (!cache) return 0;
    std::string written = format_window_state(*cache);
    auto again = parse_window_state(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *cache);
    FUZZ_CHECK(format_window_state(*again) == written);
    return 0;
}
