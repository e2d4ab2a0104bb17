#include "program.h"
#include "shell/file.h"
#include "src/services/services.h"

namespace tavolin {

void first_run(shell::AppHandle& app) {
    auto folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) return;
    // Any kind of entry counts, a directory included.
    if (auto marker = shell::entry_exists(folder.value() / ".launched"); marker && marker.value()) return;

    if (auto* autostart = app.service_as<services::Autostart>("autostart")) (void)autostart->enable();

    folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) return;
    (void)shell::create_folders(folder.value());
    (void)shell::replace_file(folder.value() / ".launched", "1");
}

}  // namespace tavolin
