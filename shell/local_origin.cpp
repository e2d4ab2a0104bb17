/*
 * Answers requests to the local origin from the embedded asset table. The URL's path is cut out,
 * trimmed and percent-decoded, then tried against table keys in a fixed order with "/index.html"
 * as the last fallback. The matching asset is served with a content type from its extension, or a
 * plain-text 404 or 500 comes back when there is no key or its bytes cannot be read.
 */
#include "local_origin.h"

#include "url.h"

namespace shell {

namespace {

std::string_view path_of(std::string_view url) {
    // The path starts after "scheme://authority" (or right after "scheme:").
    size_t colon = url.find(':');
    size_t start = colon == std::string_view::npos ? 0 : colon + 1;
    if (url.substr(start, 2) == "//") {
        size_t end = url.find_first_of("/?#", start + 2);
        if (end == std::string_view::npos || url[end] != '/') return {};
        start = end;
    }
    return url.substr(start);
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The first matching suffix wins; an unlisted extension is served as application/octet-stream.
std::string content_type_for(std::string_view key) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},          {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"},     {".css", "text/css"},          {".json", "application/json"},
        {".svg", "image/svg+xml"},       {".png", "image/png"},         {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},   {".txt", "text/plain"},
    };
    for (auto [ext, type] : types)
        if (ends_with(key, ext)) return type;
    return "application/octet-stream";
}

}  // namespace

std::string local_request_path(std::string_view url) {
    std::string_view path = path_of(url);
    path = path.substr(0, path.find_first_of("?#"));
    // Only one trailing "/" goes, so "/docs/" becomes "docs" and is then tried as
    // "/docs/index.html".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.empty()) return "index.html";
    if (decoded[0] == '/') decoded.erase(0, 1);
    return decoded;
}

std::optional<std::string> resolve_asset_key(const AssetTable& assets, std::string_view path) {
    const std::string p(path);
    // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html",
    // so nothing comes back only when "/index.html" itself is missing.
    for (std::string key : {"/" + p, "/" + p + ".html", "/" + p + "/index.html", std::string("/index.html")})
        if (assets.stored.count(key)) return key;
    return std::nullopt;
}

LocalResponse answer_local_request(const AssetTable& assets, std::string_view url, std::string_view origin) {
    LocalResponse r;
    // The requesting origin is echoed back, and only when one was given.
    if (!origin.empty()) r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    auto key = resolve_asset_key(assets, local_request_path(url));
    std::optional<std::vector<uint8_t>> bytes;
    if (key) bytes = assets.get(*key);
    // A missing key gives 404; a key whose bytes assets.get cannot return gives 500.
    if (!key || !bytes) {
        // Only a build without the start page, or with a damaged one, gets here.
        r.status = key ? 500 : 404;
        r.content_type = "text/plain";
        std::string text = key ? "embedded asset " + *key + " is damaged" : "no embedded asset";
        r.body.assign(text.begin(), text.end());
        return r;
    }
    r.content_type = content_type_for(*key);
    r.body = std::move(*bytes);
    return r;
}

LocalResponse WebHost::on_local_request(const std::string& url, const std::string& origin) const {
    return answer_local_request(app_.context().assets, url, origin);
}

}  // namespace shell
