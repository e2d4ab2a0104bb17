// How the Shell's local asset origin answers: every request resolves to an
// embedded asset (in this program, always the start page).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets.h"
#include "webhost.h"

namespace shell {

// The asset path a request address names: query and fragment dropped, one
// trailing "/" dropped, percent-escapes decoded, the leading "/" dropped;
// "index.html" for the bare origin.
std::string local_request_path(std::string_view url);

// The table key the path resolves to: the path itself, then with ".html",
// then with "/index.html", then "index.html". Nothing when none is there.
std::optional<std::string> resolve_asset_key(const AssetTable& assets, std::string_view path);

// The whole answer, with the requesting origin allowed to read it.
LocalResponse answer_local_request(const AssetTable& assets, std::string_view url, std::string_view origin);

}  // namespace shell
