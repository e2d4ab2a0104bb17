#include "file.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>

#include "win32/handle.h"
#include "win32/hresult.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace shell {

#ifdef _WIN32

namespace {

Error win32_error(const char* what, DWORD e = GetLastError()) {
    return Error{std::string(what) + " (Windows error " + std::to_string(e) + ")", int64_t(HRESULT_FROM_WIN32(e))};
}

}  // namespace

Status replace_file(const Path& path, std::string_view bytes) {
    Path temp = path;
    temp += ".tmp";
    Status st;
    {
        win32::FileHandle file(
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return win32_error("cannot create the temporary file");
        for (size_t done = 0; st && done < bytes.size();) {
            DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1 << 20)), wrote = 0;
            if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr)) st = win32_error("cannot write the temporary file");
            done += wrote;
        }
        if (st && !FlushFileBuffers(file.get())) st = win32_error("cannot flush the temporary file");
        if (st && !CloseHandle(file.release())) st = win32_error("cannot close the temporary file");
    }
    if (st) {
        // A virus scanner or indexer may hold the fresh file for a moment.
        for (int attempt = 0;; ++attempt) {
            if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
            DWORD e = GetLastError();
            if (attempt == 4 || (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION)) {
                st = win32_error("cannot replace the file", e);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    DeleteFileW(temp.c_str());
    return st;
}

Status create_folders(const Path& path) {
    const std::wstring& text = path.native();
    // Past the root: "C:\", or "\\server\share\" whose parts cannot be made.
    size_t at = 0;
    if (text.starts_with(L"\\\\")) {
        at = 2;
        for (int names = 0; names < 2 && at < text.size(); ++names) {
            while (at < text.size() && !is_separator(text[at])) ++at;
            while (at < text.size() && is_separator(text[at])) ++at;
        }
    } else if (text.size() >= 2 && text[1] == L':') {
        at = 2;
    }
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        while (at < text.size() && !is_separator(text[at])) ++at;
        std::wstring partial = text.substr(0, at);
        if (CreateDirectoryW(partial.c_str(), nullptr)) continue;
        DWORD e = GetLastError();
        DWORD attributes = GetFileAttributesW(partial.c_str());
        if (e == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (e == ERROR_ALREADY_EXISTS) e = ERROR_DIRECTORY;  // a file stands where the folder should be
        return win32::hresult_error(HRESULT_FROM_WIN32(e));
    }
    return {};
}

Result<bool> entry_exists(const Path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    return win32::hresult_error(HRESULT_FROM_WIN32(e));
}

#else

namespace {

Error posix_error(const char* what, int e = errno) { return Error{std::string(what) + ": " + std::strerror(e), e}; }

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error("cannot write the temporary file");
        bytes.remove_prefix(size_t(n));
    }
    return {};
}

}  // namespace

Status replace_file(const Path& path, std::string_view bytes) {
    Path temp = path;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return posix_error("cannot create the temporary file");
    Status st = write_all(fd, bytes);
    if (st && ::fsync(fd) != 0) st = posix_error("cannot flush the temporary file");
    if (::close(fd) != 0 && st) st = posix_error("cannot close the temporary file");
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

Status create_folders(const Path& path) {
    const std::string& text = path.native();
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && text[at] == '/') ++at;
        while (at < text.size() && text[at] != '/') ++at;
        std::string partial = text.substr(0, at);
        if (::mkdir(partial.c_str(), 0777) == 0) continue;
        int e = errno;
        struct stat info{};
        if (e == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (e == EEXIST) e = ENOTDIR;  // a file stands where the folder should be
        return Error{std::strerror(e), e};
    }
    return {};
}

Result<bool> entry_exists(const Path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return posix_error("cannot look at the file");
}

#endif

}  // namespace shell
