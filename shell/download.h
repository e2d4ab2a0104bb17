// Downloads as the user meets them: the name a file is saved under, never
// one that is taken, and what the notification says when it ends. A backend
// that saves downloads itself (Linux) builds on this; WebView2 does all of
// it on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace shell {

// The longest name a download is saved under, in bytes of UTF-8, its number
// included: well inside the 255 bytes a file system allows for a name.
inline constexpr size_t kMaxDownloadName = 200;

// The name a server or page suggested, made fit to save under: a single
// name (a path keeps its last part, other separators become "_"), visible
// (no leading dots), without control, bidirectional or other invisible
// formatting characters (they become "_"), without blanks or dots at
// either end, at most kMaxDownloadName bytes with its extension kept, and
// never empty ("download").
std::string download_file_name(std::string_view suggested);

// The attempt-th name to try for a download named name: name itself, then
// "name (1).ext", "name (2).ext", ... (".tar.gz" and the like count as one
// extension), cut so as to stay within kMaxDownloadName.
std::string numbered_file_name(const std::string& name, unsigned attempt);

// How many numbered names are tried before a download gives up.
inline constexpr unsigned kDownloadNameAttempts = 1000;

// Takes the first free name of name's numbered sequence by making it:
// create(candidate) makes the file only if nothing has that name yet and
// answers whether it did. Its error ends the search.
Result<std::string> reserve_file_name(const std::string& name,
                                      const std::function<Result<bool>(const std::string&)>& create);

// What the user is told, in one place.
std::string download_done_text(const std::string& name);
std::string download_failed_text(const std::string& name);
std::string download_refused_text(const std::string& name);
inline constexpr const char* kShowDownloadLabel = "Show in folder";

}  // namespace shell
