// Draws the bundle icons into this folder: icon.ico (the 16 x 16 default window icon itself), 32x32.png,
// 128x128.png, 128x128@2x.png and icon.icns, all in the window icon's design.
//   vorn-draw-icons <folder>          writes the files
//   vorn-draw-icons --check <folder>  exits 1 when a file differs from what would be written
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_icon.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vorn::shell::ICON_ACCENT;
using vorn::shell::ICON_CLEAR;
using vorn::shell::ICON_WHITE;

// The design at `size` pixels, sampled at pixel centres in the 16-unit space of the window icon: the disc of
// radius sqrt(40) around the centre of pixel (8, 8), and the letter as two bands two units wide that move
// half a unit inwards per unit down, from the top corners of the box (5..13, 5..12) to its bottom middle.
// At 16 pixels the window icon itself is used, pixel for pixel.
Bytes draw(int size) {
    Bytes rgba(static_cast<std::size_t>(size * size * 4));
    const double scale = size / 16.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::array<std::uint8_t, 4>* px = &ICON_CLEAR;
            if (size == 16) {
                px = &vorn::shell::window_icon_pixel(x, y);
            } else {
                const double u = (x + 0.5) / scale;
                const double v = (y + 0.5) / scale;
                if ((u - 8.5) * (u - 8.5) + (v - 8.5) * (v - 8.5) <= 40.0) {
                    px = &ICON_ACCENT;
                    const double t = std::clamp((v - 5.5) / 2.0, 0.0, 3.0);
                    const bool left = u >= 5 + t && u < 7 + t;
                    const bool right = u >= 11 - t && u < 13 - t;
                    if (v >= 5 && v < 12 && (left || right)) px = &ICON_WHITE;
                }
            }
            std::copy(px->begin(), px->end(), rgba.begin() + (y * size + x) * 4);
        }
    }
    return rgba;
}

void put32be(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16le(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes& out, std::uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

void chunk(Bytes& png, std::string_view type, const Bytes& data) {
    put32be(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32be(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes png(int size) {
    const Bytes rgba = draw(size);
    Bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rgba.begin() + y * size * 4, rgba.begin() + (y + 1) * size * 4);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packed_size);

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32be(header, static_cast<std::uint32_t>(size));
    put32be(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter variants, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

// One 16 x 16 image as a 32-bit BMP (rows bottom-up, BGRA) with its 1-bit mask.
Bytes ico() {
    const Bytes rgba = draw(16);
    Bytes image;
    put32le(image, 40);
    put32le(image, 16);
    put32le(image, 32);  // image and mask
    put16le(image, 1);
    put16le(image, 32);
    for (int i = 0; i < 6; ++i) put32le(image, 0);
    for (int y = 15; y >= 0; --y) {
        for (int x = 0; x < 16; ++x) {
            const auto* p = &rgba[static_cast<std::size_t>((y * 16 + x) * 4)];
            image.insert(image.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (int y = 15; y >= 0; --y) {  // mask rows padded to 32 bits: a set bit is transparent
        std::uint16_t bits = 0;
        for (int x = 0; x < 16; ++x) {
            if (rgba[static_cast<std::size_t>((y * 16 + x) * 4 + 3)] == 0)
                bits |= static_cast<std::uint16_t>(0x8000 >> x);
        }
        image.insert(image.end(),
                     {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits), 0, 0});
    }
    Bytes out;
    put16le(out, 0);
    put16le(out, 1);
    put16le(out, 1);
    out.insert(out.end(), {16, 16, 0, 0});
    put16le(out, 1);   // planes
    put16le(out, 32);  // bits per pixel
    put32le(out, static_cast<std::uint32_t>(image.size()));
    put32le(out, 22);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes icns() {
    Bytes body;
    for (const auto& [type, size] : {std::pair{"icp4", 16}, {"icp5", 32}, {"ic07", 128}, {"ic08", 256}}) {
        const Bytes image = png(size);
        body.insert(body.end(), type, type + 4);
        put32be(body, static_cast<std::uint32_t>(image.size() + 8));
        body.insert(body.end(), image.begin(), image.end());
    }
    Bytes out{'i', 'c', 'n', 's'};
    put32be(out, static_cast<std::uint32_t>(body.size() + 8));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: vorn-draw-icons [--check] <folder>\n");
        return 2;
    }
    const std::string dir = argv[argc - 1];
    const std::pair<const char*, Bytes> files[] = {{"icon.ico", ico()},
                                                   {"32x32.png", png(32)},
                                                   {"128x128.png", png(128)},
                                                   {"128x128@2x.png", png(256)},
                                                   {"icon.icns", icns()}};
    int status = 0;
    for (const auto& [name, bytes] : files) {
        const std::string path = dir + "/" + name;
        if (check) {
            std::ifstream in(path, std::ios::binary);
            const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (have != bytes) {
                std::fprintf(stderr, "%s differs from what vorn-draw-icons draws\n", path.c_str());
                status = 1;
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
