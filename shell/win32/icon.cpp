/*
 * Converts between Windows icons and straight RGBA pixel rows. icon_from_rgba copies the pixels
 * into a top-down 32-bit DIB section laid out by bgra_format, swapping red and blue. It builds a
 * one-bit mask from the zero-alpha pixels and joins the two bitmaps with CreateIconIndirect.
 * decode_icon goes the other way: read_bits reads the colour bitmap, the mask supplies
 * transparency when no alpha byte is set, and red and blue are swapped back. default_window_icon
 * loads an icon resource from the executable at the system's icon size and decodes it. Every
 * bitmap, device context and icon is held in an Owned wrapper, so each early return frees them.
 */
#include "icon.h"

#include <algorithm>
#include <vector>

#include "handle.h"
#include "shell/platform.h"

namespace shell::win32 {
namespace {

Result<std::vector<uint8_t>> read_bits(HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFO info = bgra_format(width, height);
    // Four bytes per pixel, computed in size_t so large sizes cannot overflow int: 256 x 256 gives
    // 262144 bytes.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    int lines = GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    // GetDIBits returns how many scan lines it copied, so a count below height is a partial read
    // and fails as a whole.
    if (lines < height) return Error{"the icon's bitmap could not be read"};
    return pixels;
}

}  // namespace

BITMAPINFO bgra_format(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, the same order as Icon's rgba.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

IconHandle icon_from_rgba(const Icon& icon) {
    // Refuses a zero size, or a buffer shorter than width x height x 4 bytes.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < size_t(icon.width) * icon.height * 4) return {};
    const int width = int(icon.width), height = int(icon.height);
    BITMAPINFO info = bgra_format(width, height);
    void* bits = nullptr;
    Bitmap color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!color || !bits) return {};
    auto* bgra = static_cast<uint8_t*>(bits);
    for (size_t i = 0; i < icon.rgba.size(); i += 4) {
        bgra[i] = icon.rgba[i + 2];
        bgra[i + 1] = icon.rgba[i + 1];
        bgra[i + 2] = icon.rgba[i];
        bgra[i + 3] = icon.rgba[i + 3];
    }

    // The mask matters where alpha is not honoured: set bits are transparent.
    // Rows are padded to whole 16-bit words, leftmost pixel in the high bit.
    const size_t stride = size_t((width + 15) / 16) * 2;
    // Each mask row is (width + 15) / 16 words: width 20 gives 4 bytes a row. Pixel x = 10 sets
    // bit 0x80 >> 2 = 0x20 of byte 1.
    std::vector<uint8_t> mask_bits(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (icon.rgba[(size_t(y) * width + x) * 4 + 3] == 0)
                mask_bits[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    Bitmap mask(CreateBitmap(width, height, 1, 1, mask_bits.data()));
    if (!mask) return {};

    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask.get();
    parts.hbmColor = color.get();
    return IconHandle(CreateIconIndirect(&parts));
}

Result<Icon> decode_icon(HICON icon, int width, int height) {
    ICONINFO parts{};
    if (!GetIconInfo(icon, &parts)) return Error{"the icon's bitmaps could not be had", HRESULT_FROM_WIN32(GetLastError())};
    // GetIconInfo hands back bitmaps that the caller must delete, so both are owned at once,
    // before any return.
    Bitmap color(parts.hbmColor), mask(parts.hbmMask);
    // A monochrome icon has no colour bitmap; its image lives in the mask alone.
    if (!color) return Error{"monochrome icons are not supported"};

    Dc dc(CreateCompatibleDC(nullptr));
    if (!dc) return Error{"no memory device context"};
    auto pixels = read_bits(dc.get(), color.get(), width, height);
    if (!pixels) return pixels.error();
    std::vector<uint8_t>& rgba = pixels.value();

    bool has_alpha = false;
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i]) {
            has_alpha = true;
            break;
        }
    // Every alpha byte was zero, which means the colour bitmap carries no alpha rather than being
    // fully transparent.
    if (!has_alpha) {
        auto bits = read_bits(dc.get(), mask.get(), width, height);
        if (!bits) return bits.error();
        size_t n = std::min(rgba.size(), bits->size()) / 4;
        // The mask is read as 32-bit pixels, so a first byte of 0 means black, which is opaque
        // (alpha 255); a set mask pixel gives alpha 0.
        for (size_t i = 0; i < n; ++i) rgba[i * 4 + 3] = (*bits)[i * 4] == 0 ? 255 : 0;
    }
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return Icon{std::move(rgba), uint32_t(width), uint32_t(height)};
}

}  // namespace shell::win32

namespace shell {

std::optional<Icon> default_window_icon() {
    int width = GetSystemMetrics(SM_CXICON);
    int height = GetSystemMetrics(SM_CYICON);
    // GetSystemMetrics gives 0 on failure, so 32 x 32 stands in.
    if (width < 1) width = 32;
    if (height < 1) height = 32;
    HANDLE loaded = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, width, height, 0);
    if (!loaded) return std::nullopt;
    // Owned so that the loaded icon is destroyed once its pixels have been decoded.
    win32::IconHandle icon(static_cast<HICON>(loaded));
    auto decoded = win32::decode_icon(icon.get(), width, height);
    if (!decoded) return std::nullopt;
    return std::move(decoded.value());
}

}  // namespace shell
