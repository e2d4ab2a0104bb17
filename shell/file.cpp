#include "file.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>

#include "win32/handle.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace shell {

#ifdef _WIN32

namespace {

Error win32_error(const char* what, DWORD e = GetLastError()) {
    return Error{std::string(what) + " (Windows error " + std::to_string(e) + ")", int64_t(HRESULT_FROM_WIN32(e))};
}

}  // namespace

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    temp += L".tmp";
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

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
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
    std::filesystem::path folder = path.parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

#endif

}  // namespace shell
