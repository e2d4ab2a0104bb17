// The local asset origin: every address resolves to the start page.
#include <gtest/gtest.h>

#include "shell/app_state.h"
#include "shell/local_origin.h"
#include "src/program.h"

namespace {

shell::AssetTable assets() { return tavolin::build_context()->assets; }

std::string header(const shell::LocalResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "<none>";
}

TEST(LocalOrigin, RequestPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://ossel.localhost", "index.html"},
        {"http://ossel.localhost/", "index.html"},
        {"http://ossel.localhost/index.html", "index.html"},
        {"http://ossel.localhost/a/b/", "a/b"},
        {"http://ossel.localhost/a/b//", "a/b/"},
        {"http://ossel.localhost/a%20b%2Fc?x=/y#/z", "a b/c"},
        {"http://ossel.localhost?x/y", "index.html"},
        {"ossel://localhost", "index.html"},
        {"ossel://localhost/settings/", "settings"},
    };
    for (auto [url, path] : cases) EXPECT_EQ(shell::local_request_path(url), path) << url;
}

TEST(LocalOrigin, EveryAddressAnswersWithTheStartPage) {
    const auto table = assets();
    const std::string origin = "http://ossel.localhost";
    for (const char* url : {"http://ossel.localhost", "http://ossel.localhost/", "http://ossel.localhost/index.html",
                            "http://ossel.localhost/a/b/c/d/e", "http://ossel.localhost/a/b/c/d/e/", "http://ossel.localhost/index",
                            "http://ossel.localhost/?q=1", "http://ossel.localhost/#frag", "http://ossel.localhost/x?y#z",
                            "http://ossel.localhost/%69ndex%2Ehtml", "http://ossel.localhost/%E2%80%A6/%00/..",
                            "ossel://localhost", "ossel://localhost/", "ossel://localhost/deep/er/"}) {
        SCOPED_TRACE(url);
        auto r = shell::answer_local_request(table, url, origin);
        EXPECT_EQ(r.status, 200);
        ASSERT_EQ(r.body.size(), 375u);
        std::string text(r.body.begin(), r.body.end());
        EXPECT_EQ(text.substr(0, 17), "<!doctype html>\r\n");
        EXPECT_NE(text.find(tavolin::kWebAppAddress), std::string::npos);
        EXPECT_EQ(r.content_type, "text/html");
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(r.headers.size(), 1u);
    }
}

TEST(LocalOrigin, MissingOrDamagedAssetsAreClearErrors) {
    shell::AssetTable empty;
    auto missing = shell::answer_local_request(empty, "http://ossel.localhost/", "null");
    EXPECT_EQ(missing.status, 404);
    static const uint8_t junk[] = {1, 2, 3, 4};
    shell::AssetTable damaged;
    damaged.stored.emplace("/index.html", std::span<const uint8_t>(junk));
    EXPECT_EQ(shell::answer_local_request(damaged, "http://ossel.localhost/", "null").status, 500);
}

TEST(LocalOrigin, OtherAssetsKeepTheirKeyAndType) {
    static const uint8_t page[] = {0x0f, 0x00, 0x80, 0x61, 0x03};  // Brotli for "a"
    shell::AssetTable t = assets();
    t.stored.emplace("/app.js", std::span<const uint8_t>(page));
    t.stored.emplace("/docs/index.html", std::span<const uint8_t>(page));
    EXPECT_EQ(shell::resolve_asset_key(t, "app.js"), "/app.js");
    EXPECT_EQ(shell::resolve_asset_key(t, "docs"), "/docs/index.html");
    EXPECT_EQ(shell::resolve_asset_key(t, "index"), "/index.html");
    EXPECT_EQ(shell::resolve_asset_key(t, "nothing/here"), "/index.html");
    auto js = shell::answer_local_request(t, "http://ossel.localhost/app.js", "http://ossel.localhost");
    EXPECT_EQ(js.content_type, "text/javascript");
    EXPECT_EQ(std::string(js.body.begin(), js.body.end()), "a");
}

TEST(LocalOrigin, TheWebHostAnswersFromTheContext) {
    auto state = std::make_shared<shell::AppHandle::State>();
    state->context = *tavolin::build_context();
    shell::WebHost host{shell::AppHandle(state)};
    auto r = host.on_local_request("http://ossel.localhost/anything", "http://ossel.localhost");
    EXPECT_EQ(r.body.size(), 375u);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "http://ossel.localhost");
}

}  // namespace
