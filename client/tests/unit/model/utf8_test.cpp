/*
 * Tests UTF-8 checking and lossy decoding. validate_utf8 either accepts the text or reports where
 * the bad part starts and how many bytes it spans. It tells bytes that can never continue a
 * sequence apart from a sequence cut short by the end of the input. utf8_lossy swaps each bad part
 * for one replacement sequence.
 */
#include "model/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, AcceptsWellFormedTextAtTheEdgesOfEachRange) {
    using namespace std::string_view_literals;
    // The cases sit at the first and last value of each encoded length. The zero byte needs the sv
    // literal, because a plain literal used as a string_view would end at that byte.
    for (std::string_view text : std::initializer_list<std::string_view>{
             ""sv, "plain", "h\xC3\xA9llo", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xC2\x80\xDF\xBF",
             "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
             "a\0b"sv}) {
        EXPECT_TRUE(vorn::validate_utf8(text).has_value()) << testing::PrintToString(text);
    }
}

TEST(Utf8, NamesTheValidPrefixAndTheMaximalInvalidSubpart) {
    // The index is the length of the valid prefix, and the byte count is the length of the maximal
    // invalid subpart. For example, "ok" followed by the first three bytes of a four-byte sequence
    // and then "A" reports 3 bytes from index 2. The "incomplete" message is used only when the
    // input ends inside a sequence that could still have been completed.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        // overlong forms, surrogates and code points above U+10FFFF fail at their second byte
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC1\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xE0\x9F\xBF", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF0\x8F\xBF\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        // impossible before the end: not "incomplete"
        {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        // cut by a byte that does not continue
        {"\xC3(", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xE2\x82"
         "A",
         "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ok\xF0\x9F\x98"
         "A",
         "invalid utf-8 sequence of 3 bytes from index 2"},
        {"\xF0\x9F\xF0\x9F\x98\x80", "invalid utf-8 sequence of 2 bytes from index 0"},
        // cut by the end of the input
        {"\xC3", "incomplete utf-8 byte sequence from index 0"},
        {"a\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 4"},
    };
    for (const auto& [text, error] : cases) {
        const auto result = vorn::validate_utf8(text);
        ASSERT_FALSE(result.has_value()) << testing::PrintToString(text);
        EXPECT_EQ(result.error(), error) << testing::PrintToString(text);
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpartOnce) {
    const std::string_view r = "\xEF\xBF\xBD";
    // Each maximal invalid subpart gives one replacement. A surrogate form fails at its second
    // byte, so each of its three bytes becomes its own part and gives three replacements. A cut
    // lead before a complete sequence gives one replacement, and the complete sequence is kept.
    const std::pair<std::string_view, std::string> cases[] = {
        {"h\xC3\xA9llo", "h\xC3\xA9llo"},
        {"a\x80"
         "b",
         "a" + std::string(r) + "b"},
        {"\xE2\x82"
         "A",
         std::string(r) + "A"},
        {"\xF0\x9F\x98", std::string(r)},
        {"\xED\xA0\x80", std::string(r) + std::string(r) + std::string(r)},
        {"\xC0\xAF", std::string(r) + std::string(r)},
        {"\xF0\x9F\xF0\x9F\x98\x80!", std::string(r) + "\xF0\x9F\x98\x80!"},
        {"\x80\x80", std::string(r) + std::string(r)},
    };
    for (const auto& [text, expected] : cases) {
        const std::string lossy = vorn::utf8_lossy(text);
        EXPECT_EQ(lossy, expected) << testing::PrintToString(text);
        // Whatever the input, the lossy output must itself pass validation.
        EXPECT_TRUE(vorn::validate_utf8(lossy).has_value());
    }
}

}  // namespace
