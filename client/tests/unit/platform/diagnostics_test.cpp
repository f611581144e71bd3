/*
 * Tests diagnostic text. escape_controls keeps ordinary text and valid UTF-8 as they are, but
 * writes control characters, separators, bidirectional controls and non-UTF-8 bytes as visible
 * escapes. print_line writes exactly one escaped line to standard error.
 */
#include "platform/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(EscapeControls, OrdinaryTextIsKeptAndEveryHiddenControlIsWrittenOut) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Received question: 3f2a9c1e-7b4d", "Received question: 3f2a9c1e-7b4d"},
        {"no key \xE2\x80\x94 skipping, caf\xC3\xA9 \xF0\x9F\x99\x82 C:\\path",
         "no key \xE2\x80\x94 skipping, caf\xC3\xA9 \xF0\x9F\x99\x82 C:\\path"},
        {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred\x1b[0m\x07\x7f", "\\x1b[31mred\\x1b[0m\\x07\\x7f"},
        // C1 controls (NEL, CSI), the separators and the bidirectional controls.
        {"\xC2\x85|\xC2\x9B|\xE2\x80\xA8|\xE2\x80\xA9", "\\u{85}|\\u{9b}|\\u{2028}|\\u{2029}"},
        {"\xE2\x80\xAEtxt.exe\xE2\x80\xAC\xE2\x81\xA6\xD8\x9C\xE2\x80\x8F",
         "\\u{202e}txt.exe\\u{202c}\\u{2066}\\u{61c}\\u{200f}"},
        // Bytes that are no UTF-8: a lone C1 byte, a cut sequence, an overlong form, a surrogate.
        {"\x9B"
         "31m|\xE2\x82|\xC0\x8A|\xED\xA0\x80",
         "\\x9b31m|\\xe2\\x82|\\xc0\\x8a|\\xed\\xa0\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.shown;
}

TEST(PrintLine, EveryCallIsExactlyOneLine) {
    ::testing::internal::CaptureStderr();
    // The newline, terminal sequence and carriage return inside the text are escaped, so the only
    // line break is the one print_line adds. Even the empty call adds it.
    print_line("Received answer for question q\n1: from dev\x1b[2K\rforged line");
    print_line("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Received answer for question q\\n1: from dev\\x1b[2K\\rforged line\n\n");
}

}  // namespace
}  // namespace vorn
