// A request address from the web view: the path it names, the asset it
// resolves to and the whole answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.h"
#include "shell/assets.h"
#include "shell/local_origin.h"
#include "shell/webhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view url(reinterpret_cast<const char*>(data), size);
    // Empty Brotli streams stand in for the assets: only the keys matter here.
    static const std::array<uint8_t, 1> empty{0x06};
    static const shell::AssetTable assets{{{"index.html", empty}, {"a.html", empty}, {"b/index.html", empty}}};

    std::string path = shell::local_request_path(url);
    auto key = shell::resolve_asset_key(assets, path);
    if (key) FUZZ_CHECK(assets.stored.count(*key) == 1);
    auto response = shell::answer_local_request(assets, url, "http://tavolin.localhost");
    FUZZ_CHECK(response.status >= 100 && response.status < 600);
    return 0;
}
