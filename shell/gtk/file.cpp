// Files and folders on POSIX systems (the Linux half of shell/file.h).
#include "shell/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace shell {
namespace {

Error posix_error(const char* what, int e = errno) { return Error{std::string(what) + ": " + std::strerror(e), e}; }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, for the close's own error.
    int close() { return ::close(std::exchange(fd_, -1)); }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error("cannot write the temporary file");
        bytes.remove_prefix(size_t(n));
    }
    return {};
}

// A name of our own beside path, created here and now: O_EXCL fails on
// anything already there (a planted link, hard or symbolic, included) and
// O_NOFOLLOW keeps the create from ever going through a link.
Status create_temporary(const Path& path, const std::function<Path(const Path&)>& name, Path& temp, int& fd) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = name(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return {};
        if (errno != EEXIST) return posix_error("cannot create the temporary file");
    }
    return posix_error("cannot create the temporary file", EEXIST);
}

}  // namespace

Status replace_file(const Path& path, std::string_view bytes, const std::function<Path(const Path&)>& temporary) {
    Path temp;
    int raw = -1;
    if (Status made = create_temporary(path, temporary, temp, raw); !made) return made;
    Fd fd(raw);
    Status st = write_all(fd.get(), bytes);
    if (st && ::fsync(fd.get()) != 0) st = posix_error("cannot flush the temporary file");
    if (fd.close() != 0 && st) st = posix_error("cannot close the temporary file");
    // rename replaces the name itself, whatever stands there: a link is
    // replaced, not followed.
    if (st && ::rename(temp.c_str(), path.c_str()) != 0) st = posix_error("cannot replace the file");
    if (!st) {
        ::unlink(temp.c_str());
        return st;
    }
    // The rename itself reaches the disk with the folder.
    Path folder = path.parent();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::string> read_regular_file(const Path& path, size_t max_bytes) {
    // Looked at before it is opened: opening a FIFO waits for a writer, and
    // opening a device may do something.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return posix_error("cannot look at the file");
    if (!S_ISREG(named.st_mode)) return Error{"not a regular file", EINVAL};
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return posix_error("cannot open the file");
    // The same file as the one looked at, not one swapped in since.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return posix_error("cannot look at the file");
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return Error{"not a regular file", EINVAL};
    if (opened.st_size < 0 || uint64_t(opened.st_size) > max_bytes) return Error{"the file is too large", EFBIG};

    std::string text;
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error("cannot read the file");
        if (n == 0) return text;
        // It may have grown since it was looked at.
        if (text.size() + size_t(n) > max_bytes) return Error{"the file is too large", EFBIG};
        text.append(chunk, size_t(n));
    }
}

Status create_folders(const Path& path) {
    const std::string& text = path.native();
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && text[at] == '/') ++at;
        while (at < text.size() && text[at] != '/') ++at;
        std::string partial = text.substr(0, at);
        if (::mkdir(partial.c_str(), 0777) == 0) continue;
        int e = errno;
        struct stat info {};
        if (e == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (e == EEXIST) e = ENOTDIR;  // a file stands where the folder should be
        return Error{std::strerror(e), e};
    }
    return {};
}

Result<AppendFile> AppendFile::open(const Path& path) {
    // O_NOFOLLOW: a symbolic link is refused; O_NONBLOCK: a FIFO does not
    // wait for a reader (and is then refused below).
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.get() < 0) return posix_error("cannot open the file");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return posix_error("cannot look at the file");
    // A second name is a hard link planted here: adding to it would change
    // another file.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return Error{"not a regular file of its own", EINVAL};
    AppendFile file;
    file.handle_ = fd.release();
    file.size_ = uint64_t(info.st_size);
    return file;
}

Status AppendFile::append(std::string_view bytes) {
    if (!is_open()) return Error{"the file is not open", EBADF};
    while (!bytes.empty()) {
        ssize_t n = ::write(int(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error("cannot write the file");
        bytes.remove_prefix(size_t(n));
        size_ += uint64_t(n);
    }
    return {};
}

void AppendFile::close() {
    if (is_open()) ::close(int(std::exchange(handle_, -1)));
    size_ = 0;
}

Status rename_file(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return posix_error("cannot rename the file");
    return {};
}

Result<bool> entry_exists(const Path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return posix_error("cannot look at the file");
}

}  // namespace shell
