// Files and folders: whole-file writes that never leave a torn file behind,
// reads that open nothing but a regular file, and the few questions the
// program asks of the file system. Each backend folder holds its platform's
// half (file.cpp); they build into the Shell's core, which every program of
// the tree links.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "path.h"
#include "result.h"

namespace shell {

// A name for replace_file's temporary file beside path: path's name, ".tmp-"
// and 16 hex digits drawn afresh on each call. Never relied on to be
// unguessable: the exclusive create is what keeps a planted entry out.
Path temporary_name(const Path& path);

// Replaces the file at path with bytes. They go to a temporary file made
// fresh beside path (exclusive create under a name of its own, never through
// a link or anything else that already has the name), reach the disk, and
// that file is then renamed over path in one step: a crash or a full disk
// part-way leaves the old file as it was, and whatever stood at path (a link
// included) is replaced, never written through. temporary draws the names
// tried for the temporary file (tests plant entries under them).
Status replace_file(const Path& path, std::string_view bytes,
                    const std::function<Path(const Path&)>& temporary = temporary_name);

// The whole content of the regular file at path, if it holds at most
// max_bytes. A folder, a FIFO, a device, a link or anything else with that
// name is refused without being opened (so without blocking), and so is a
// larger file.
Result<std::string> read_regular_file(const Path& path, size_t max_bytes);

// Makes every missing folder of path. The error is the system's own text for
// the first folder that could not be made (a file standing in its place
// included).
Status create_folders(const Path& path);

// Whether anything at all (a file, a folder, a link, even a dangling one)
// has the name path.
Result<bool> entry_exists(const Path& path);

}  // namespace shell
