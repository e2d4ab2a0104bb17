// The default window icon, decoded from the executable's own resource and
// from synthetic icons, through real GDI calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "shell/platform.h"
#include "shell/win32/handle.h"
#include "shell/win32/icon.h"

namespace {

using shell::win32::Bitmap;
using shell::win32::IconHandle;

constexpr int kSize = 4;

// A 32-bit colour bitmap from BGRA pixels.
Bitmap color_bitmap(const std::vector<uint32_t>& bgra) {
    BITMAPINFO info = shell::win32::bgra_format(kSize, kSize);
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (b) memcpy(bits, bgra.data(), bgra.size() * 4);
    return Bitmap(b);
}

// A monochrome mask; rows are WORD-aligned, leftmost pixel in the high bit
// of the first byte; a set bit means transparent.
Bitmap mask_bitmap(const std::vector<uint16_t>& rows) { return Bitmap(CreateBitmap(kSize, int(rows.size()), 1, 1, rows.data())); }

IconHandle make_icon(HBITMAP color, HBITMAP mask) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    return IconHandle(CreateIconIndirect(&info));
}

TEST(DefaultIcon, DecodesTheExecutablesOwnIconAtTheSystemSize) {
    auto icon = shell::default_window_icon();
    ASSERT_TRUE(icon.has_value());
    int want = GetSystemMetrics(SM_CXICON) < 1 ? 32 : GetSystemMetrics(SM_CXICON);
    EXPECT_EQ(icon->width, uint32_t(want));
    EXPECT_EQ(icon->rgba.size(), size_t(icon->width) * icon->height * 4);
    // The tile has rounded, transparent corners and an opaque middle.
    EXPECT_EQ(icon->rgba[3], 0);
    size_t middle = (size_t(icon->height / 2) * icon->width + icon->width / 2) * 4;
    EXPECT_EQ(icon->rgba[middle + 3], 255);
}

TEST(DefaultIcon, TakesTransparencyFromTheMaskWhenThereIsNoAlpha) {
    // Blue-green-red-alpha 0x11,0x22,0x33,0x00 everywhere.
    Bitmap color = color_bitmap(std::vector<uint32_t>(kSize * kSize, 0x00332211));
    // First row transparent, the rest opaque.
    Bitmap mask = mask_bitmap({0x00F0, 0x0000, 0x0000, 0x0000});
    IconHandle icon = make_icon(color.get(), mask.get());
    ASSERT_TRUE(icon);
    auto decoded = shell::win32::decode_icon(icon.get(), kSize, kSize);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const auto& px = decoded->rgba;
    EXPECT_EQ(px[0], 0x33);  // red first
    EXPECT_EQ(px[1], 0x22);
    EXPECT_EQ(px[2], 0x11);
    EXPECT_EQ(px[3], 0);                   // masked out
    EXPECT_EQ(px[(kSize * 1) * 4 + 3], 255);  // second row opaque
}

TEST(DefaultIcon, KeepsItsOwnAlphaWhenAnyPixelHasSome) {
    std::vector<uint32_t> pixels(kSize * kSize, 0x00332211);
    pixels[5] = 0x80332211;
    Bitmap color = color_bitmap(pixels);
    Bitmap mask = mask_bitmap({0x0000, 0x0000, 0x0000, 0x0000});
    IconHandle icon = make_icon(color.get(), mask.get());
    ASSERT_TRUE(icon);
    auto decoded = shell::win32::decode_icon(icon.get(), kSize, kSize);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->rgba[5 * 4 + 3], 0x80);
    EXPECT_EQ(decoded->rgba[3], 0);  // not taken from the (opaque) mask
}

TEST(DefaultIcon, RefusesMonochromeIcons) {
    Bitmap mask = mask_bitmap({0x0000, 0x0000, 0x0000, 0x0000, 0x00F0, 0x00F0, 0x00F0, 0x00F0});
    IconHandle icon = make_icon(nullptr, mask.get());
    ASSERT_TRUE(icon);
    auto decoded = shell::win32::decode_icon(icon.get(), kSize, kSize);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, "monochrome icons are not supported");
}

}  // namespace
