// The application context: identity, version, the default window icon and the page API scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/context.hpp"
#include "shell/window_icon.hpp"

namespace vorn::shell {
namespace {

// VORN_SOURCE_DIR is a compile-time definition. A missing file yields an empty string, which then
// fails whatever comparison uses it.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SemanticVersion, ParsesValidAndRejectsMalformedTexts) {
    // Each row gives a text, whether it parses, and the fields expected when it does. The rows
    // cover leading zeros ("02.6.0"), numeric pre-release parts with leading zeros ("01"), empty
    // identifiers, non-ASCII text, and the largest 64-bit major version, where one more overflows
    // and is rejected.
    const struct {
        std::string text;
        bool ok;
        SemanticVersion version;
    } cases[] = {
        {"2.6.0", true, {2, 6, 0, "", ""}},
        {"0.0.0", true, {0, 0, 0, "", ""}},
        {"10.20.30-rc.1+build.5", true, {10, 20, 30, "rc.1", "build.5"}},
        {"1.0.0-x-y.0+001", true, {1, 0, 0, "x-y.0", "001"}},
        {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
        {"", false, {}},
        {"2.6", false, {}},
        {"2.6.0.1", false, {}},
        {"02.6.0", false, {}},
        {"2.6.x", false, {}},
        {"2..0", false, {}},
        {" 2.6.0", false, {}},
        {"2.6.0-", false, {}},
        {"2.6.0-01", false, {}},
        {"2.6.0+", false, {}},
        {"2.6.0-a..b", false, {}},
        {"2.6.0-é", false, {}},
        {"+2.6.0", false, {}},
        {"18446744073709551616.0.0", false, {}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE prints the case's text with any failure. The ASSERT ends the whole test at
        // the first case whose success does not match.
        SCOPED_TRACE(c.text);
        const auto parsed = parse_semantic_version(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*parsed, c.version);
        } else {
            // Every rejection must name the offending text in quotes at the start of the error.
            EXPECT_TRUE(parsed.error().starts_with("invalid version \"" + c.text + "\"")) << parsed.error();
        }
    }
}

TEST(AppContext, CarriesIdentityPolicyPermissionsAndPages) {
    const PageAssetSet assets = embedded_page_assets();
    const auto context = run_context_thread(assets);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->product_name, "VORN Client");
    EXPECT_EQ(context->version, "2.6.0");
    EXPECT_EQ(context->identifier, "com.vorn.client");
    EXPECT_EQ(context->policy,
              "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
              "connect-src 'self' https://ntfy.sh https://*");
    EXPECT_EQ(context->package.name, "VORN Client");
    EXPECT_EQ(context->package.version, (SemanticVersion{2, 6, 0, "", ""}));
    EXPECT_EQ(context->package.authors, "VORN");
    EXPECT_EQ(context->package.description, "Quorvane cross-machine notification client");
    EXPECT_EQ(context->package.package_name, "vorn-client");
    EXPECT_EQ(context->frontend_location, "../src");
    EXPECT_EQ(context->bundle_icons.back(), "icons/icon.ico");

    // The asset set is the context's own copy of the three table references.
    ASSERT_TRUE(context->assets);
    // The context owns a separate PageAssetSet object, but its spans must point at the very same
    // static tables. Comparing `data()` pointers means a copy of the table contents would fail.
    EXPECT_NE(context->assets.get(), &assets);
    EXPECT_EQ(context->assets->files.data(), PAGE_ASSETS.data());
    EXPECT_EQ(context->assets->global_hashes.data(), GLOBAL_SCRIPT_HASHES.data());
    ASSERT_TRUE(context->permissions);
    EXPECT_EQ(context->permissions->allowed.data(), PAGE_PERMISSIONS.allowed.data());

    // The page API scripts are the files, referenced in place.
    EXPECT_EQ(context->page_api_scripts[0], read_source("client/src/shell/page_api.js"));
    EXPECT_EQ(context->page_api_scripts[1], read_source("client/src/shell/link_opener.js"));
    EXPECT_EQ(context->page_api_scripts[0].data(), PAGE_API_SCRIPT.data());
    EXPECT_EQ(context->default_window_icon.data(), DEFAULT_WINDOW_ICON.data());
}

// Reads pixel (x, y) of a 16 x 16 RGBA image as one 32-bit value (R in the high byte).
std::uint32_t pixel(std::span<const std::uint8_t> rgba, int x, int y) {
    // Pixels are stored row by row, 4 bytes each. For example, (5, 5) starts at byte (5*16+5)*4 =
    // 340.
    const auto* p = &rgba[static_cast<std::size_t>((y * 16 + x) * 4)];
    // Packing the bytes in order makes the constants below read as RRGGBBAA.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(DefaultWindowIcon, DiscWithAWhiteLetterInItsBox) {
    const auto context = build_app_context(embedded_page_assets());
    ASSERT_TRUE(context);
    const auto icon = context->default_window_icon;
    // 16 * 16 pixels * 4 bytes = 1024.
    ASSERT_EQ(icon.size(), 1024u);
    constexpr std::uint32_t clear = 0, accent = 0x667EEAFF, white = 0xFFFFFFFF;
    int white_count = 0;
    for (int y = 0; y < 16; ++y) {
        int row_white = 0;
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " y=" << y);
            const auto p = pixel(icon, x, y);
            // On the disc means a squared distance of at most 40 from (8, 8). For example, (2, 8)
            // gives 36 and is on it, while (1, 8) gives 49 and is off.
            const bool on_disc = (x - 8) * (x - 8) + (y - 8) * (y - 8) <= 40;
            if (!on_disc) {
                EXPECT_EQ(p, clear);
                continue;
            }
            EXPECT_TRUE(p == accent || p == white);
            if (p == white) {
                EXPECT_TRUE(x >= 5 && x <= 12 && y >= 5 && y <= 11);
                ++row_white;
            }
        }
        // Two strokes of two pixels each; they meet in the letter's last row.
        if (y >= 5 && y <= 11) {
            // Rows 5 to 10 hold 4 white pixels each and row 11 holds 2, so 6*4 + 2 = 26, the total
            // checked below.
            EXPECT_EQ(row_white, y == 11 ? 2 : 4) << "row " << y;
        }
        white_count += row_white;
    }
    // The letter spans its whole box: the top row at the box's outer columns, the point in the middle.
    EXPECT_EQ(pixel(icon, 5, 5), white);
    EXPECT_EQ(pixel(icon, 12, 5), white);
    EXPECT_EQ(pixel(icon, 8, 11), white);
    EXPECT_EQ(pixel(icon, 9, 11), white);
    EXPECT_EQ(white_count, 26);
}

TEST(DefaultWindowIcon, IcoFileHoldsTheSameImage) {
    const std::string ico = read_source("client/icons/icon.ico");
    // 22 bytes of header and one directory entry, a 40-byte bitmap header, 1024 bytes of pixels,
    // and a 64-byte mask (16 rows of 1 bit per pixel padded to 4 bytes).
    ASSERT_GE(ico.size(), 22u + 40u + 1024u + 64u);
    auto u16 = [&](std::size_t at) {
        // ICO fields are little-endian.
        return unsigned(std::uint8_t(ico[at])) | unsigned(std::uint8_t(ico[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u16(0), 0u);  // reserved
    EXPECT_EQ(u16(2), 1u);  // icon
    ASSERT_EQ(u16(4), 1u);  // one image
    EXPECT_EQ(std::uint8_t(ico[6]), 16);
    EXPECT_EQ(std::uint8_t(ico[7]), 16);
    // The directory entry starts at byte 6, so its image size sits at 6+8 and its data offset at
    // 6+12.
    const std::size_t size = u32(14);
    const std::size_t offset = u32(18);
    // The image must end exactly at the end of the file.
    ASSERT_EQ(offset + size, ico.size());
    // BITMAPINFOHEADER: 16 wide, 32 high (image and mask), 32 bits per pixel, no compression.
    EXPECT_EQ(u32(offset), 40u);
    EXPECT_EQ(u32(offset + 4), 16u);
    // ICO bitmaps state twice the height because the height counts the mask as well as the image.
    EXPECT_EQ(u32(offset + 8), 32u);
    EXPECT_EQ(u16(offset + 14), 32u);
    EXPECT_EQ(u32(offset + 16), 0u);
    const std::size_t pixels = offset + 40;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Rows bottom-up, BGRA.
            const std::size_t at = pixels + static_cast<std::size_t>(((15 - y) * 16 + x) * 4);
            // Reorders the stored B, G, R, A bytes into the RRGGBBAA packing that `pixel` uses, so
            // the two values compare directly.
            const std::uint32_t bgra_as_rgba = (std::uint32_t{std::uint8_t(ico[at + 2])} << 24) |
                                               (std::uint32_t{std::uint8_t(ico[at + 1])} << 16) |
                                               (std::uint32_t{std::uint8_t(ico[at])} << 8) |
                                               std::uint8_t(ico[at + 3]);
            // The ASSERT stops at the first differing pixel and reports its coordinates.
            ASSERT_EQ(bgra_as_rgba, pixel(DEFAULT_WINDOW_ICON, x, y)) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace vorn::shell
