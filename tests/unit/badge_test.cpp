// The unread badge: its drawing (pixels), the badge service and its page
// commands.
#include <gtest/gtest.h>

#include "bridge_rig.h"
#include "shell/badge.h"

namespace {

using json = nlohmann::json;
using shell::Badge;
using shell::Icon;

struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel at(const Icon& icon, uint32_t x, uint32_t y) {
    const uint8_t* p = &icon.rgba[(size_t(y) * icon.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool red(Pixel p) { return p.a == 255 && p.r > 180 && p.g < 90 && p.b < 90; }
bool white(Pixel p) { return p.a == 255 && p.r > 230 && p.g > 230 && p.b > 230; }

Icon solid(uint32_t size, Pixel colour) {
    Icon icon;
    icon.width = icon.height = size;
    for (uint32_t i = 0; i < size * size; ++i) icon.rgba.insert(icon.rgba.end(), {colour.r, colour.g, colour.b, colour.a});
    return icon;
}

TEST(BadgeDrawing, TextsUpToNinetyNineThenNinetyNinePlus) {
    const std::pair<std::optional<uint64_t>, const char*> cases[] = {
        {1, "1"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "99+"}, {9007199254740991ull, "99+"}, {std::nullopt, ""}};
    for (auto [count, text] : cases) EXPECT_EQ(shell::badge_text(Badge{count}), text);
    EXPECT_EQ(shell::badge_description(Badge{3}), "3 unread");
    EXPECT_EQ(shell::badge_description(Badge{}), "unread");
}

TEST(BadgeDrawing, ARedDiscWithAWhiteRingAndWhiteDigitsOnTransparency) {
    for (uint32_t size : {16u, 24u, 64u}) {
        Icon dot = shell::draw_badge(Badge{}, size);
        ASSERT_EQ(dot.width, size);
        ASSERT_EQ(dot.height, size);
        ASSERT_EQ(dot.rgba.size(), size_t(size) * size * 4);
        for (auto [x, y] : {std::pair{0u, 0u}, {size - 1, 0u}, {0u, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(at(dot, x, y).a, 0) << size;
        EXPECT_TRUE(red(at(dot, size / 2, size / 2))) << size;
        // The ring: the disc's edge is white where it meets the transparency.
        EXPECT_TRUE(white(at(dot, size / 2, 0)) || at(dot, size / 2, 0).r > 200) << size;
        int whites = 0;
        for (uint32_t y = size / 4; y < size * 3 / 4; ++y)
            for (uint32_t x = size / 4; x < size * 3 / 4; ++x) whites += white(at(dot, x, y));
        EXPECT_EQ(whites, 0) << "a dot carries no text, at " << size;
    }
}

TEST(BadgeDrawing, EachTextDrawsItsOwnGlyphs) {
    // At 64 pixels a font unit is 5.6 pixels, the text box starts at
    // (23.6, 18): a "0" has its hole where an "8" has its middle bar.
    Icon zero = shell::draw_badge(Badge{10}, 64), eight = shell::draw_badge(Badge{8}, 64);
    Icon one = shell::draw_badge(Badge{1}, 64);
    EXPECT_TRUE(white(at(eight, 32, 32)));
    EXPECT_TRUE(red(at(eight, 32, 26)));  // the upper hole of the 8
    EXPECT_TRUE(white(at(eight, 26, 26)));
    EXPECT_TRUE(red(at(one, 26, 37)));  // a 1 has no left column above its foot
    EXPECT_NE(zero.rgba, eight.rgba);

    // The count decides the picture up to 99; all larger ones read "99+".
    EXPECT_NE(shell::draw_badge(Badge{1}, 16).rgba, shell::draw_badge(Badge{7}, 16).rgba);
    EXPECT_NE(shell::draw_badge(Badge{99}, 16).rgba, shell::draw_badge(Badge{100}, 16).rgba);
    EXPECT_EQ(shell::draw_badge(Badge{100}, 16).rgba, shell::draw_badge(Badge{5000}, 16).rgba);
    EXPECT_NE(shell::draw_badge(Badge{7}, 16).rgba, shell::draw_badge(Badge{}, 16).rgba);
    int whites = 0;
    Icon many = shell::draw_badge(Badge{100}, 16);
    for (uint32_t y = 4; y < 12; ++y)
        for (uint32_t x = 2; x < 14; ++x) whites += at(many, x, y).r > 200 && at(many, x, y).g > 150;
    EXPECT_GE(whites, 10) << "\"99+\" fits into 16 pixels";
}

TEST(BadgeDrawing, GoesOverTheIconsTopRightCornerAndLeavesTheRest) {
    const Pixel blue{0x20, 0x60, 0xC0, 0xFF};
    for (uint32_t size : {16u, 32u, 128u}) {
        Icon base = solid(size, blue);
        Icon counted = shell::add_badge(base, Badge{5});
        Icon dotted = shell::add_badge(base, Badge{});
        ASSERT_EQ(counted.rgba.size(), base.rgba.size());
        EXPECT_EQ(at(counted, 0, size - 1), blue);
        EXPECT_EQ(at(counted, size / 4, size - 1), blue);
        int changed_count = 0, changed_dot = 0;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                EXPECT_EQ(at(counted, x, y).a, 255);  // an opaque icon stays opaque
                changed_count += at(counted, x, y) != blue;
                changed_dot += at(dotted, x, y) != blue;
            }
        EXPECT_GT(changed_dot, 0);
        EXPECT_GT(changed_count, changed_dot) << "a count needs the larger badge";
        // Its centre: the disc's red in the top-right quarter.
        const uint32_t d = uint32_t(std::lround(size * 0.6));
        EXPECT_TRUE(red(at(dotted, size - uint32_t(std::lround(size * 0.42)) / 2 - 1, uint32_t(std::lround(size * 0.42)) / 2)));
        EXPECT_NE(at(counted, size - d / 2, d / 2), blue);
    }
    // On a transparent icon the badge is there all the same.
    Icon clear = shell::add_badge(solid(32, {0, 0, 0, 0}), Badge{});
    EXPECT_TRUE(red(at(clear, 32 - 7, 6)));
    EXPECT_EQ(at(clear, 0, 31).a, 0);
}

// ---- The service and its commands ---------------------------------------------

TEST(BadgeService, TheWebAppSetsAndClearsIt) {
    rig::App app;
    struct Step {
        const char* command;
        json args;
        std::optional<Badge> badge;
    };
    for (const Step& s : std::vector<Step>{{"set", {{"contents", 3}}, Badge{3}},
                                           {"set", json::object(), Badge{}},
                                           {"set", {{"contents", 120}}, Badge{120}},
                                           {"set", {{"contents", 0}}, std::nullopt},
                                           {"set", {{"contents", nullptr}}, Badge{}},
                                           {"clear", json::object(), std::nullopt}}) {
        auto a = app.call(std::string("plugin:badge|") + s.command, s.args);
        ASSERT_TRUE(a && a->resolved) << s.args;
        EXPECT_TRUE(a->value.is_null());
        app.settle(std::chrono::milliseconds(20));
        EXPECT_EQ(app.badge->badge(), s.badge) << s.args;
        ASSERT_FALSE(app.badges.empty());
        EXPECT_EQ(app.badges.back(), s.badge) << s.args;
        ASSERT_FALSE(app.badge_port->shown.empty());
        EXPECT_EQ(app.badge_port->shown.back(), std::make_pair(std::string("main"), s.badge));
    }
    // Told once per change, not per call.
    const size_t told = app.badges.size();
    ASSERT_TRUE(app.call("plugin:badge|clear")->resolved);
    app.settle(std::chrono::milliseconds(20));
    EXPECT_EQ(app.badges.size(), told);
}

TEST(BadgeService, RefusesBadCountsAndOtherPages) {
    rig::App app;
    const std::string range = "expected an integer from 0 to 9007199254740991";
    for (const json& bad : {json("3"), json(-1), json(1.5), json(9007199254740992ull), json::array()}) {
        auto a = app.call("plugin:badge|set", {{"contents", bad}});
        ASSERT_TRUE(a) << bad;
        EXPECT_FALSE(a->resolved) << bad;
        EXPECT_EQ(a->value.get<std::string>().rfind("invalid args `contents` for command `set`: invalid type: ", 0), 0u)
            << a->value;
        EXPECT_NE(a->value.get<std::string>().find(range), std::string::npos) << a->value;
    }
    // Only the web app: not the local start page, not plain http, not the www host.
    for (const char* url : {"http://ossel.localhost/index.html", "http://" TAVOLIN_APP_HOST "/", "https://" TAVOLIN_WWW_HOST "/"})
        for (const char* command : {"plugin:badge|set", "plugin:badge|clear"}) {
            auto a = app.call(command, {{"contents", 1}}, "main", url);
            ASSERT_TRUE(a);
            EXPECT_FALSE(a->resolved);
            EXPECT_EQ(a->value, std::string("Command ") + command + " not allowed by ACL") << url;
        }
    app.settle(std::chrono::milliseconds(20));
    EXPECT_FALSE(app.badge->badge());
    EXPECT_TRUE(app.badges.empty());
}

TEST(BadgeService, ANewDocumentStartsWithoutTheOldOnesBadge) {
    rig::App app;
    auto& w = app.window("main");
    ASSERT_TRUE(app.call("plugin:badge|set", {{"contents", 5}})->resolved);
    app.settle(std::chrono::milliseconds(20));
    ASSERT_EQ(app.badges.back(), Badge{5});

    w.begin_document();  // the page navigated to another document
    app.settle(std::chrono::milliseconds(20));
    EXPECT_FALSE(app.badge->badge());
    EXPECT_EQ(app.badges.back(), std::nullopt);
    EXPECT_EQ(app.badge_port->shown.back().second, std::nullopt);

    // Which may set one again; a document without a badge changes nothing.
    ASSERT_TRUE(app.call("plugin:badge|set", {{"contents", 2}})->resolved);
    app.settle(std::chrono::milliseconds(20));
    EXPECT_EQ(app.badges.back(), Badge{2});
    const size_t told = app.badges.size();
    w.begin_document();
    w.begin_document();
    app.settle(std::chrono::milliseconds(20));
    EXPECT_EQ(app.badges.size(), told + 1);
    EXPECT_EQ(app.badges.back(), std::nullopt);
}

}  // namespace
