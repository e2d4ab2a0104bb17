/*
 * Turns on start at login the first time the app runs for a user. A ".launched" entry in the
 * roaming app folder marks that this has already happened.
 */
#include "program.h"
#include "shell/file.h"
#include "shell/log.h"
#include "src/services/services.h"

namespace tavolin {

void first_run(shell::AppHandle& app) {
    auto folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) {
        shell::log("first run not checked: ", folder.error().message);
        return;
    }
    // Any kind of entry counts, a directory included.
    if (auto marker = shell::entry_exists(folder.value() / ".launched"); marker && marker.value()) return;

    shell::log("first run: start at login on");
    if (auto* autostart = app.service_as<services::Autostart>("autostart"))
        if (auto on = autostart->enable(); !on) shell::log("start at login not turned on: ", on.error().message);

    // The marker is written even when the autostart service is missing or enabling failed, so a
    // failed enable is never retried on later starts.
    folder = app.app_folder(shell::Folder::Roaming);
    if (!folder) return;
    shell::Status written = shell::create_folders(folder.value());
    // The file is only replaced once its folder exists.
    if (written) written = shell::replace_file(folder.value() / ".launched", "1");
    if (!written) shell::log("the launch marker not written: ", written.error().message);
}

}  // namespace tavolin
