// What the GTK backend's files share among themselves.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <memory>

#include "shell/gtk/gobject.h"
#include "shell/platform.h"

namespace shell::gtk {

// The XDG base folder standing in for a Windows known folder.
Result<std::filesystem::path> xdg_folder(Folder which);

// A pixbuf holding a copy of icon's pixels.
Result<Object<GdkPixbuf>> pixbuf_from_icon(const Icon& icon);

// The tray icon with its menu (tray.cpp). Needs an open display.
Result<std::shared_ptr<Tray>> make_tray(const TrayConfig& config, AppHandle app);

}  // namespace shell::gtk
