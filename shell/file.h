// Files and folders: whole-file writes that never leave a torn file behind,
// reads that open nothing but a regular file, and the few questions the
// program asks of the file system. Each backend folder holds its platform's
// half (file.cpp); they build into the Shell's core, which every program of
// the tree links.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A file of our own that lines are added to (the log). Opening creates it
// when missing; a name that holds anything but a regular file with no other
// name (a link, symbolic or hard, a FIFO, a folder, a device) is refused
// without being written through or waited on.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;

    static Result<AppendFile> open(const Path& path);
    bool is_open() const { return handle_ != -1; }
    // Its size when opened and what was added since.
    uint64_t size() const { return size_; }
    // Adds bytes at the end, whatever others added meanwhile. Reaches the
    // system, not necessarily the disk.
    Status append(std::string_view bytes);
    void close();

private:
    intptr_t handle_ = -1;  // a descriptor, or a Windows handle
    uint64_t size_ = 0;
};

// Gives the entry at from the name to, in one step: whatever had that name
// (a link included) is replaced, never written through.
Status rename_file(const Path& from, const Path& to);

// Whether anything at all (a file, a folder, a link, even a dangling one)
// has the name path.
Result<bool> entry_exists(const Path& path);

}  // namespace shell
