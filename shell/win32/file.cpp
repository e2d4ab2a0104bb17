// Files and folders on Windows (the Windows half of shell/file.h).
#include "shell/file.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "shell/win32/handle.h"
#include "shell/win32/hresult.h"

namespace shell {
namespace {

Error win32_error(const char* what, DWORD e = GetLastError()) {
    return Error{std::string(what) + " (Windows error " + std::to_string(e) + ")", int64_t(HRESULT_FROM_WIN32(e))};
}

// A name of our own beside path, created here and now: CREATE_NEW fails on
// anything already there (a planted hard link or junction included), and
// FILE_FLAG_OPEN_REPARSE_POINT keeps it from creating a dangling link's
// target instead.
Status create_temporary(const Path& path, const std::function<Path(const Path&)>& name, Path& temp,
                        win32::FileHandle& file) {
    DWORD e = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = name(path);
        file.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file) return {};
        // A folder under the name answers "access denied".
        e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) break;
    }
    return win32_error("cannot create the temporary file", e);
}

}  // namespace

Status replace_file(const Path& path, std::string_view bytes, const std::function<Path(const Path&)>& temporary) {
    Path temp;
    win32::FileHandle file;
    if (Status made = create_temporary(path, temporary, temp, file); !made) return made;
    Status st;
    for (size_t done = 0; st && done < bytes.size();) {
        DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1 << 20)), wrote = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr)) st = win32_error("cannot write the temporary file");
        done += wrote;
    }
    if (st && !FlushFileBuffers(file.get())) st = win32_error("cannot flush the temporary file");
    if (st && !CloseHandle(file.release())) st = win32_error("cannot close the temporary file");
    file.reset();
    if (st) {
        // A virus scanner or indexer may hold the fresh file for a moment. The
        // move replaces the name itself: a link there is replaced, not followed.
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

Result<std::string> read_regular_file(const Path& path, size_t max_bytes) {
    // A link or junction is opened as itself and then refused; a folder does
    // not open without FILE_FLAG_BACKUP_SEMANTICS.
    win32::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                       nullptr));
    if (!file) return win32_error("cannot open the file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return Error{"not a regular file", int64_t(HRESULT_FROM_WIN32(ERROR_INVALID_DATA))};
    uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return Error{"the file is too large", int64_t(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))};

    std::string text;
    char chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return win32_error("cannot read the file");
        if (got == 0) return text;
        // It may have grown since it was looked at.
        if (text.size() + got > max_bytes)
            return Error{"the file is too large", int64_t(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))};
        text.append(chunk, got);
    }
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

Result<AppendFile> AppendFile::open(const Path& path) {
    // FILE_APPEND_DATA alone: every write lands at the end, so another
    // process may append too (a copy ending while the next one starts). A
    // link or junction is opened as itself and then refused, as is a file
    // with a second name (a planted hard link).
    win32::FileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return win32_error("cannot open the file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
        info.nNumberOfLinks != 1)
        return Error{"not a regular file of its own", int64_t(HRESULT_FROM_WIN32(ERROR_INVALID_DATA))};
    AppendFile opened;
    opened.handle_ = reinterpret_cast<intptr_t>(file.release());
    opened.size_ = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return opened;
}

Status AppendFile::append(std::string_view bytes) {
    if (!is_open()) return Error{"the file is not open", int64_t(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE))};
    while (!bytes.empty()) {
        DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1 << 20)), wrote = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &wrote, nullptr))
            return win32_error("cannot write the file");
        bytes.remove_prefix(wrote);
        size_ += wrote;
    }
    return {};
}

void AppendFile::close() {
    if (is_open()) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
    size_ = 0;
}

Status rename_file(const Path& from, const Path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return win32_error("cannot rename the file");
    return {};
}

Result<bool> entry_exists(const Path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    return win32::hresult_error(HRESULT_FROM_WIN32(e));
}

}  // namespace shell
