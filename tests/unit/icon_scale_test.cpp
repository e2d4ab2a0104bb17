// Resampling the default window icon to the sizes the tray needs.
#include <gtest/gtest.h>

#include <vector>

#include "shell/icon_scale.h"

namespace {

shell::Icon make(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
    shell::Icon icon;
    icon.width = w;
    icon.height = h;
    icon.rgba = std::move(rgba);
    return icon;
}

TEST(IconScale, AveragesCoveredAreaWithoutDarkeningTransparentEdges) {
    // 2x2 -> 1x1: two opaque red pixels and two fully transparent black ones.
    auto out = shell::scale_icon(make(2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255}), 1, 1);
    ASSERT_EQ(out.rgba.size(), 4u);
    EXPECT_EQ(out.rgba, (std::vector<uint8_t>{255, 0, 0, 128}));
}

TEST(IconScale, WeighsPartlyCoveredPixelsByTheirShare) {
    // 3 -> 2 columns: each target pixel covers one and a half source pixels.
    auto out = shell::scale_icon(make(3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}), 2, 1);
    EXPECT_EQ(out.rgba, (std::vector<uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(IconScale, CopiesOrEnlargesFaithfully) {
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(shell::scale_icon(make(2, 2, px), 2, 2).rgba, px);
    auto big = shell::scale_icon(make(1, 1, {10, 20, 30, 200}), 3, 2);
    ASSERT_EQ(big.width, 3u);
    ASSERT_EQ(big.height, 2u);
    for (size_t i = 0; i < big.rgba.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(big.rgba.begin() + i, big.rgba.begin() + i + 4),
                  (std::vector<uint8_t>{10, 20, 30, 200}));
}

TEST(IconScale, GivesNothingForEmptyOrShortInput) {
    EXPECT_TRUE(shell::scale_icon(make(0, 0, {}), 16, 16).rgba.empty());
    EXPECT_TRUE(shell::scale_icon(make(2, 2, {1, 2, 3, 4}), 16, 16).rgba.empty());  // too few bytes
    EXPECT_TRUE(shell::scale_icon(make(1, 1, {1, 2, 3, 4}), 0, 16).rgba.empty());
}

}  // namespace
