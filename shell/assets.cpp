#include "assets.h"

#include <brotli/decode.h>

namespace shell {

std::optional<std::vector<uint8_t>> brotli_expand(std::span<const uint8_t> stored) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::vector<uint8_t> out;
    const uint8_t* next_in = stored.data();
    size_t avail_in = stored.size();
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    uint8_t chunk[4096];
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = chunk;
        size_t avail_out = sizeof chunk;
        r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after a finished stream mean the stored asset is not what we built.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> AssetTable::get(std::string_view key) const {
    auto it = stored.find(std::string(key));
    if (it == stored.end()) return std::nullopt;
    return brotli_expand(it->second);
}

}  // namespace shell
