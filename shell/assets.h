// Embedded front-end files, stored Brotli-compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell {

struct AssetTable {
    std::unordered_map<std::string, std::span<const uint8_t>> stored;

    // Expands on every call: the table is tiny and rarely asked, so nothing is cached.
    std::optional<std::vector<uint8_t>> get(std::string_view key) const;
};

// Whole-stream Brotli expansion; nothing when the stream is damaged.
std::optional<std::vector<uint8_t>> brotli_expand(std::span<const uint8_t> stored);

}  // namespace shell
