// The embedded tray icon: the PNG's chunk layout and the decoded picture's exact geometry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/tray_icon.hpp"
#include "shell/shell.hpp"

namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba GROUND = {0, 0, 0, 0};
constexpr Rgba DISC = {102, 126, 234, 255};
constexpr Rgba WHITE = {255, 255, 255, 255};

// Reads four bytes as a big-endian unsigned value, the order PNG uses for chunk lengths and the
// IHDR size fields. For example, bytes 00 00 02 00 give 512.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

class TrayIconImage : public ::testing::Test {
  protected:
    // Decodes once for the whole suite and keeps the result on the heap behind a static pointer,
    // so every fixture test reads the same pixels. A failed decode aborts setup with the decoder's
    // error.
    static void SetUpTestSuite() {
        auto decoded = vorn::shell::decode_png(vorn::TRAY_ICON_IMAGE);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        image = new vorn::shell::RgbaImage(std::move(*decoded));
    }
    static void TearDownTestSuite() { delete image; }

    // Pixels are row-major with four bytes each, so (x, y) starts at byte (y * width + x) * 4. For
    // example, (1, 2) in a 512-wide image starts at byte 4100. There is no bounds check, so
    // callers keep x and y in 0..511.
    static Rgba at(int x, int y) {
        const auto* p = &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static vorn::shell::RgbaImage* image;
};
vorn::shell::RgbaImage* TrayIconImage::image = nullptr;

TEST(TrayIconFile, IsSignatureIhdrOneIdatIend) {
    const auto png = vorn::TRAY_ICON_IMAGE;
    ASSERT_GT(png.size(), 8u);
    const std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

    std::vector<std::string> chunks;
    // Chunks begin after the eight-byte signature. Each chunk is a 4-byte length, a 4-byte type,
    // the data and a 4-byte CRC, which is why every step adds 12 to the length.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(&png[at]);
        chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (chunks.back() == "IHDR") {
            // IHDR data is the 4-byte width, the 4-byte height, and five one-byte fields, 13 bytes
            // in all.
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(be32(&png[at + 8]), 512u);
            EXPECT_EQ(be32(&png[at + 12]), 512u);
            const std::array<std::uint8_t, 5> rest = {8, 6, 0, 0,
                                                      0};  // depth, RGBA, deflate, filter, no interlace
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), &png[at + 16]));
        }
        at += 12 + length;
    }
    // The loop stops once fewer than 12 bytes remain. Landing exactly on the end proves the last
    // chunk's length accounts for every byte.
    EXPECT_EQ(at, png.size()) << "trailing bytes after the last chunk";
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_LT(png.size(), 16u * 1024) << "a few kilobytes";
}

TEST_F(TrayIconImage, HasOnlyTheThreeValuesInTheirPlaces) {
    ASSERT_EQ(image->width, 512);
    ASSERT_EQ(image->height, 512);
    // The bounds start inverted, so the first white pixel found sets all four at once.
    int white_left = 512, white_right = -1, white_top = 512, white_bottom = -1;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const Rgba p = at(x, y);
            const int dx = x - 256, dy = y - 256;
            // The disc is every pixel within radius 192 of (256, 256), edge included, so it spans
            // 64 to 448 on each axis.
            const bool on_disc = dx * dx + dy * dy <= 192 * 192;
            if (!on_disc) {
                ASSERT_EQ(p, GROUND) << x << "," << y;
                continue;
            }
            ASSERT_TRUE(p == DISC || p == WHITE) << x << "," << y;
            if (p == WHITE) {
                white_left = std::min(white_left, x);
                white_right = std::max(white_right, x);
                white_top = std::min(white_top, y);
                white_bottom = std::max(white_bottom, y);
            }
        }
    }
    EXPECT_EQ(white_left, 139);
    EXPECT_EQ(white_right, 374);
    EXPECT_EQ(white_top, 154);
    EXPECT_EQ(white_bottom, 358);
}

TEST_F(TrayIconImage, DiscSpans64To448OnBothAxes) {
    for (auto [x, y] : std::vector<std::pair<int, int>>{{64, 256}, {448, 256}, {256, 64}, {256, 448}}) {
        EXPECT_EQ(at(x, y), DISC) << x << "," << y;
    }
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{63, 256}, {449, 256}, {256, 63}, {256, 449}, {0, 0}}) {
        EXPECT_EQ(at(x, y), GROUND) << x << "," << y;
    }
}

TEST_F(TrayIconImage, LetterIsAVWithStrokesAbout32Wide) {
    // Across the top row the two strokes are separate runs at the box's edges; the gap between them is disc.
    auto runs = [](int y) {
        std::vector<std::pair<int, int>> found;
        for (int x = 0; x < 512; ++x) {
            if (at(x, y) != WHITE) continue;
            if (found.empty() || found.back().second != x - 1)
                found.push_back({x, x});
            else
                found.back().second = x;
        }
        return found;
    };
    const auto top = runs(154);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].first, 139);
    EXPECT_EQ(top[1].second, 374);
    for (const auto& [first, last] : top) {
        const int width = last - first + 1;  // horizontal width of a slanted 32 px stroke
        EXPECT_GE(width, 32);
        EXPECT_LE(width, 40);
    }
    EXPECT_EQ(at(256, 154), DISC);
    // The bottom row is one run centred under the two strokes.
    const auto bottom = runs(358);
    ASSERT_EQ(bottom.size(), 1u);
    // A centred run has first + last equal to 139 + 374 = 513, the same midpoint of 256.5 as the
    // white box.
    EXPECT_EQ(bottom[0].first + bottom[0].second, 139 + 374);
    // Mirror symmetry about the box's middle.
    for (int y = 154; y <= 358; ++y) {
        // Each pixel must equal its mirror at 513 - x; for example, x = 139 is compared with x =
        // 374.
        for (int x = 139; x <= 374; ++x) ASSERT_EQ(at(x, y), at(139 + 374 - x, y)) << x << "," << y;
    }
}

TEST(DecodePng, RefusesDataThatIsNotPng) {
    const std::array<std::uint8_t, 12> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 1, 2};
    EXPECT_FALSE(vorn::shell::decode_png(junk).has_value());
    // Keeping only the first half of the bytes cuts off the final chunks, so the decoder has to
    // reject the result.
    auto truncated = vorn::TRAY_ICON_IMAGE.first(vorn::TRAY_ICON_IMAGE.size() / 2);
    EXPECT_FALSE(vorn::shell::decode_png(truncated).has_value());
}

}  // namespace
