/*
 * Decodes a Punycode label: basic code points before the last '-' are copied, then each run of
 * base-36 digits is a variable-length number that moves the insertion state (the code point n and
 * the position i) forward before n is inserted at i. adapt sets the bias that shapes the digit
 * thresholds of the next number. All arithmetic is 64-bit and stops at kMax, so oversized input
 * fails instead of wrapping.
 */
#include "punycode.h"

#include <cstdint>

namespace shell {
namespace {

constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;
constexpr uint32_t kMax = 0x7FFFFFFF;  // no overflow below this in 64 bits

int digit_value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    // The first number after the basic part is damped by 700 rather than halved, since it usually
    // carries the largest jump.
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
    std::u32string out;
    // Everything before the last delimiter is copied as it is (basic code
    // points); with none before it, decoding starts at the very beginning.
    size_t delimiter = encoded.rfind('-');
    size_t in = 0;
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (size_t k = 0; k < delimiter; ++k) {
            if (static_cast<unsigned char>(encoded[k]) >= 0x80) return std::nullopt;
            out.push_back(static_cast<unsigned char>(encoded[k]));
        }
        in = delimiter + 1;
    }
    uint64_t n = kInitialN, i = 0, bias = kInitialBias;
    while (in < encoded.size()) {
        uint64_t old_i = i, w = 1;
        for (uint64_t k = kBase;; k += kBase) {
            if (in >= encoded.size()) return std::nullopt;
            int digit = digit_value(encoded[in++]);
            if (digit < 0) return std::nullopt;
            i += uint64_t(digit) * w;
            if (i > kMax) return std::nullopt;
            // The threshold is k - bias clamped to 1..26: with the starting bias 72, k = 36 and k
            // = 72 both give 1, and k = 108 gives 26.
            uint64_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
            // A digit below the threshold is the number's last digit; larger digits carry on with
            // a weight shrunk by base - t.
            if (uint64_t(digit) < t) break;
            w *= kBase - t;
            if (w > kMax) return std::nullopt;
        }
        uint64_t points = out.size() + 1;
        bias = adapt(uint32_t(i - old_i), uint32_t(points), old_i == 0);
        // With 3 code points out (points 4) and i = 9, n grows by 2 and the insertion goes at
        // position 1.
        n += i / points;
        i %= points;
        // Anything above U+10FFFF or in the surrogate range is not a Unicode scalar value and
        // fails the label.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + ptrdiff_t(i), char32_t(n));
        ++i;
    }
    return out;
}

}  // namespace shell
