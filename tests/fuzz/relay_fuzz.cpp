// A relay payload from another process, under both codes (first byte picks
// the code). Decoding what we encode gives back the same fields.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz.h"
#include "shell/utf.h"
#include "src/services/single_instance.h"

using namespace tavolin::services;

// The service object file names the backend's transport; the payload code
// needs none.
std::unique_ptr<relay::RelayTransport> relay::make_relay_transport() { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint64_t code = (data[0] & 1) ? relay::kBarSeparated : relay::kNulSeparated;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)relay::decode(data[0] & 2 ? uint64_t(data[0]) << 8 : code, bytes);
    auto delivery = relay::decode(code, bytes);
    if (delivery && code == relay::kNulSeparated) {
        // Our own format: the decoded fields are already clean, so they come
        // back unchanged through the encoder.
        std::string again = relay::encode(delivery->cwd, delivery->args);
        auto second = relay::decode(code, again);
        FUZZ_CHECK(second.has_value());
        FUZZ_CHECK(second->cwd == delivery->cwd);
        FUZZ_CHECK(second->args == delivery->args);
    }
    (void)relay::split_command_line(shell::utf8_to_utf16(bytes));
    return 0;
}
