// PNG decoding through gdk-pixbuf's loader, into plain RGBA rows.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <array>
#include <cstring>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The loader accepts a file cut short and fills in the missing rows, so the chunk structure is checked
// first: the signature, every chunk inside the data with a matching CRC, and IEND as the last chunk.
bool is_whole_png(std::span<const std::uint8_t> png) {
    static constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < SIGNATURE.size() || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), png.begin()))
        return false;
    std::size_t at = SIGNATURE.size();
    while (png.size() - at >= 12) {
        const std::uint64_t length = be32(&png[at]);
        if (length > png.size() - at - 12) return false;
        const auto* type = &png[at + 4];
        const auto crc = crc32(0, type, static_cast<uInt>(length + 4));
        if (crc != be32(type + 4 + length)) return false;
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0) return at == png.size();
    }
    return false;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png) {
    if (!is_whole_png(png)) return std::unexpected(std::string("the data is not a complete PNG file"));
    GError* raw = nullptr;
    gtk::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &raw));
    auto failed = [&raw](const char* what) {
        gtk::GErrorPtr error(raw);
        return std::unexpected(std::string(what) +
                               (error ? std::string(": ") + error->message : std::string()));
    };
    if (!loader) return failed("no PNG decoder");
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw);
    if (!written) {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return failed("the PNG image does not decode");
    }
    if (!gdk_pixbuf_loader_close(loader.get(), &raw)) return failed("the PNG image does not decode");
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded) return failed("the PNG image does not decode");

    // Every image comes out with an alpha channel, 8 bits per channel, rows packed.
    gtk::GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8)
        return failed("unsupported PNG pixel format");
    RgbaImage image;
    image.width = gdk_pixbuf_get_width(rgba.get());
    image.height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, image.width * 4,
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4);
    }
    return image;
}

}  // namespace vorn::shell
