/*
 * Tests the base64 encoder and decoder: the standard alphabet with '=' padding, round trips of
 * short known texts and of every byte value, and a strict decoder. Its error texts give the bad
 * byte as a decimal value with a zero-based offset.
 */
#include "model/base64.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// One byte per char, copied in order.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(vorn::base64_encode(bytes_of(plain)), encoded);
        const auto decoded = vorn::base64_decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes_of(plain)) << encoded;
    }

    // Every byte value, at every position within a group, survives the round trip.
    std::vector<std::uint8_t> all(256 + 2);
    // The counter is a uint8_t, so it runs 0..255 and wraps to 0, 1 for the last two bytes.
    std::iota(all.begin(), all.end(), std::uint8_t{0});
    // 256 = 85 * 3 + 1, so the three sizes leave 1, 2 and 0 bytes past the last full group,
    // covering each padding case.
    for (std::size_t size : {256u, 257u, 258u}) {
        const std::span<const std::uint8_t> part(all.data(), size);
        const auto decoded = vorn::base64_decode(vorn::base64_encode(part));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end()));
    }
    // 0xFB 0xFF split into symbols 62 and 63, checking '+' and '/' rather than the URL-safe
    // letters.
    EXPECT_EQ(vorn::base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RejectsEverythingButCanonicalStandardText) {
    // '=' anywhere but the trailing padding counts as outside the alphabet. Unpadded text is
    // refused: "Zg" fails on padding, not length. In "Zh==", 'h' is 33 (100001), whose low four
    // bits would be left over after the one byte.
    const std::pair<std::string_view, std::string_view> cases[] = {
        // outside the alphabet, wherever it stands ("=" before the end included)
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm9vYmFy\r\n", "Invalid symbol 13, offset 8."},
        {"-_8=", "Invalid symbol 45, offset 0."},
        {"Z=9v", "Invalid symbol 61, offset 1."},
        {"====", "Invalid symbol 61, offset 0."},
        {"Zg==Zm8=", "Invalid symbol 61, offset 2."},
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"Zg===", "Invalid symbol 61, offset 2."},
        {"Zm9v\xC3\xA9", "Invalid symbol 195, offset 4."},
        // a last group of one symbol
        {"Z", "Invalid input length: 1"},
        {"Zm9vZ", "Invalid input length: 5"},
        // padding missing where the length needs it
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm9vYmE", "Invalid padding"},
        // bits left over after the last byte must be zero
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
    };
    for (const auto& [text, error] : cases) {
        const auto decoded = vorn::base64_decode(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), error) << text;
    }
}

}  // namespace
