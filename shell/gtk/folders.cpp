#include <glib.h>

#include <cstdlib>

#include "shell/gtk/backend.h"

namespace shell::gtk {

namespace {

std::filesystem::path home_folder() {
    std::filesystem::path home;
    if (const char* value = std::getenv("HOME"); value && *value) home = value;
    // GLib falls back to the password database when HOME is unset.
    if (home.empty() || !home.is_absolute()) home = g_get_home_dir();
    return home;
}

}  // namespace

// The XDG base directory rules: the variable when it holds an absolute path,
// otherwise the default under the home folder. (A relative value must be
// ignored, or the folder would move with the working directory.)
Result<std::filesystem::path> xdg_folder(Folder which) {
    const char* variable = which == Folder::Roaming ? "XDG_CONFIG_HOME"
                           : which == Folder::State ? "XDG_STATE_HOME"
                                                    : "XDG_DATA_HOME";
    if (const char* value = std::getenv(variable); value && *value) {
        std::filesystem::path path(value);
        if (path.is_absolute()) return path;
    }
    std::filesystem::path home = home_folder();
    if (home.empty() || !home.is_absolute()) return Error{"cannot find the home folder"};
    if (which == Folder::Roaming) return home / ".config";
    return home / ".local" / (which == Folder::State ? "state" : "share");
}

// The user's download folder of the XDG user directories (user-dirs.dirs),
// else "Downloads" in the home folder.
Result<std::filesystem::path> downloads_folder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) {
        std::filesystem::path path(folder);
        if (path.is_absolute()) return path;
    }
    std::filesystem::path home = home_folder();
    if (home.empty() || !home.is_absolute()) return Error{"cannot find the home folder"};
    return home / "Downloads";
}

}  // namespace shell::gtk
