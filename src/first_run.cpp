#include <cstdio>
#include <system_error>

#include "program.h"
#include "src/services/services.h"

namespace tavolin {

void first_run(shell::AppHandle& app) {
    auto folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) return;
    std::error_code ec;
    // Any kind of entry counts, a directory included.
    auto marker_status = std::filesystem::symlink_status(folder.value() / ".launched", ec);
    if (!ec && marker_status.type() != std::filesystem::file_type::not_found) return;

    if (auto* autostart = app.service_as<services::Autostart>("autostart")) (void)autostart->enable();

    folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) return;
    std::filesystem::create_directories(folder.value(), ec);
    // A C file: the C++ streams would bring the whole locale machinery into
    // the executable for this one byte.
    const auto marker = folder.value() / ".launched";
#ifdef _WIN32
    FILE* file = _wfopen(marker.c_str(), L"wb");
#else
    FILE* file = std::fopen(marker.c_str(), "wb");
#endif
    if (!file) return;
    std::fputc('1', file);
    std::fclose(file);
}

}  // namespace tavolin
