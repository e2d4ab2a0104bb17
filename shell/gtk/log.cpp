// The log's platform half on Linux (and any POSIX system): plain system
// calls, no toolkit.
#include "shell/log.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace shell {

// $XDG_STATE_HOME/<identifier> holds nothing else.
Path log_folder(const Path& app_state_folder) { return app_state_folder; }

std::chrono::nanoseconds process_age() {
    // The start time, in clock ticks since boot, is the 22nd field; the
    // command's name (the 2nd, in parentheses) may hold spaces and brackets.
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return {};
    unsigned long long ticks = 0;
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos || std::sscanf(stat.c_str() + at, " %llu", &ticks) != 1) return {};
    long per_second = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return {};
    auto since_boot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    auto started = std::chrono::nanoseconds(std::chrono::seconds(ticks)) / per_second;
    return since_boot > started ? since_boot - started : std::chrono::nanoseconds{};
}

std::string system_name() {
    utsname name{};
    if (uname(&name) != 0) return "an unknown system";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

uint64_t process_id() { return uint64_t(getpid()); }

std::string home_folder_text() {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? home : "";
}

}  // namespace shell
