// What both platforms' file halves share (shell/win32/file.cpp and
// shell/gtk/file.cpp hold the rest).
#include "file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

namespace shell {
namespace {

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

Path temporary_name(const Path& path) {
    // Unique within the process by the counter, between processes by the
    // seed and the clock.
    static const uint64_t seed = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    static std::atomic<uint64_t> counter{0};
    uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t value = mix(seed ^ mix(now) ^ mix(counter.fetch_add(1) + 1));
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix = ".tmp-";
    for (int shift = 60; shift >= 0; shift -= 4) suffix += digits[(value >> shift) & 0xF];
    Path temp = path;
    temp += suffix;
    return temp;
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(std::exchange(other.size_, 0)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace shell
