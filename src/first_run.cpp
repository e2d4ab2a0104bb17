#include <system_error>

#include "program.h"
#include "shell/file.h"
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
    (void)shell::replace_file(folder.value() / ".launched", "1");
}

}  // namespace tavolin
