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

// The folder downloads are saved in (not made here).
Result<std::filesystem::path> downloads_folder();

// Before the main loop ends: cancels every print dialog that is open (each
// runs a main loop of its own, which would keep the main loop from ending),
// and stops every download under way, removing what it wrote.
void end_print_dialogs();
void end_downloads();

// A pixbuf holding a copy of icon's pixels.
Result<Object<GdkPixbuf>> pixbuf_from_icon(const Icon& icon);

// The tray icon with its menu (tray.cpp). Needs an open display.
Result<std::shared_ptr<Tray>> make_tray(const TrayConfig& config, AppHandle app);

}  // namespace shell::gtk
