/*
 * Turns the PNG embedded in the program into plain RGBA pixels, and turns such pixels back into a
 * GdkPixbuf. default_window_icon sends the embedded bytes through a PNG pixbuf loader.
 * icon_from_pixbuf then adds an alpha channel if one is missing and copies the rows without their
 * padding. pixbuf_from_icon checks the sizes before it wraps the pixels.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>

#include "shell/gtk/backend.h"

namespace embedded {
extern const uint8_t icon_128x128_png[];
extern const size_t icon_128x128_png_size;
}  // namespace embedded

namespace shell {

namespace gtk {

namespace {

// Straight RGBA rows, whatever the pixbuf's channels and row padding.
Result<Icon> icon_from_pixbuf(GdkPixbuf* source) {
    Object<GdkPixbuf> with_alpha;
    GdkPixbuf* pixbuf = source;
    if (!gdk_pixbuf_get_has_alpha(source)) {
        // add_alpha returns a new pixbuf the caller owns, so it is adopted. With FALSE no colour
        // is made transparent, and every pixel is opaque.
        with_alpha = adopt(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
        if (!with_alpha) return Error{"cannot add an alpha channel to the icon"};
        pixbuf = with_alpha.get();
    }
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_n_channels(pixbuf) != 4)
        return Error{"the icon is not 8-bit RGBA"};
    Icon icon;
    icon.width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
    icon.height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const size_t row = size_t{icon.width} * 4;
    // The stride may exceed the row because of padding. For width 3, row is 12 bytes and the
    // stride may be 16. Only row bytes are copied from each line, so the padding is dropped.
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    icon.rgba.resize(row * icon.height);
    for (uint32_t y = 0; y < icon.height; ++y) std::memcpy(icon.rgba.data() + y * row, pixels + y * stride, row);
    return icon;
}

// Decodes the packaged 128x128 PNG the build embeds.
Result<Icon> decode_png(const uint8_t* data, size_t size) {
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return Error{"no PNG loader"};
    GErrorBox error;
    if (!gdk_pixbuf_loader_write(loader.get(), data, size, error.out())) {
        // The loader is closed, with its own error ignored, before it is released; the error box
        // keeps the write's error.
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return error.error("cannot decode the icon");
    }
    // Close finishes decoding, so a truncated PNG fails here.
    if (!gdk_pixbuf_loader_close(loader.get(), error.out())) return error.error("cannot decode the icon");
    // The loader owns this pixbuf, and icon_from_pixbuf copies the pixels out before the loader is
    // released.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return Error{"cannot decode the icon"};
    return icon_from_pixbuf(pixbuf);
}

}  // namespace

Result<Object<GdkPixbuf>> pixbuf_from_icon(const Icon& icon) {
    // For a 128x128 icon, rgba must hold exactly 65536 bytes. The 4096 bound keeps width times 4
    // within int.
    if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
        icon.rgba.size() != size_t{icon.width} * icon.height * 4)
        return Error{"the icon's size does not match its pixels"};
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's vector.
    Bytes bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                  static_cast<int>(icon.width * 4)));
    if (!pixbuf) return Error{"cannot make a pixbuf of the icon"};
    return pixbuf;
}

}  // namespace gtk

std::optional<Icon> default_window_icon() {
    auto icon = gtk::decode_png(embedded::icon_128x128_png, embedded::icon_128x128_png_size);
    // A decode failure means no icon, and its error is dropped.
    if (!icon) return std::nullopt;
    return std::move(icon.value());
}

}  // namespace shell
