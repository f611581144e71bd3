/*
 * Tests the text helpers: Unicode white-space trimming, LineBuffer (which splits a stream of
 * chunks into lines, with an optional per-line byte bound), BodyDecoder (which turns a body into
 * UTF-8 from its byte-order mark, charset or neither), and status_text. Most tests run a table of
 * cases in a loop and print the failing case. Input is fed in varied pieces, so the results must
 * not depend on where chunks are cut.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http.hpp"
#include "model/utf8.hpp"

namespace vorn {
namespace {

TEST(TrimWhiteSpace, RemovesEveryUnicodeWhiteSpaceCharacterAtBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Trimmed: C0 white space plus U+0085, U+00A0, U+3000, U+2028 and U+202F. U+200B and ordinary
    // multibyte characters such as é stay.
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\r{\"a\":1}\r", "{\"a\":1}"},
        {"\xC2\x85x\xC2\xA0", "x"},                          // next line, no-break space
        {"\xE3\x80\x80x y\xE2\x80\xA8\xE2\x80\xAF", "x y"},  // ideographic space; line separator, narrow nbsp
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                  // zero-width space is not white space
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

// Uses a fresh, unbounded buffer and never calls finish, so a trailing partial line is not handed
// out. When left is given, it receives the bytes still held after the last chunk.
std::vector<std::string> feed_all(const std::vector<std::string>& chunks, std::size_t* left = nullptr) {
    LineBuffer buffer;
    std::vector<std::string> lines;
    for (const std::string& chunk : chunks) {
        buffer.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
    }
    if (left) *left = buffer.pending_bytes();
    return lines;
}

TEST(LineBuffer, HandsOutWholeLinesWhateverTheChunks) {
    EXPECT_EQ(feed_all({"a\nb\nc\n"}), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(feed_all({"{\"mess", "age\":", "\"x\"}\n"}), (std::vector<std::string>{"{\"message\":\"x\"}"}));
    // A two-byte character split between chunks comes out whole.
    EXPECT_EQ(feed_all({"caf\xC3", "\xA9\nnext"}), (std::vector<std::string>{"caf\xC3\xA9"}));
    // Only '\n' ends a line: a '\r' before it stays in the line, and a lone "\n" gives an empty
    // line.
    EXPECT_EQ(feed_all({"x\r\n", "\n", "y\n"}), (std::vector<std::string>{"x\r", "", "y"}));
}

TEST(LineBuffer, KeepsBytesAfterTheLastLineFeed) {
    std::size_t left = 0;
    EXPECT_EQ(feed_all({"one\ntwo", "-and-more"}, &left), (std::vector<std::string>{"one"}));
    // "two" plus "-and-more" is 3 + 9 = 12 bytes held after the last line feed.
    EXPECT_EQ(left, 12u);
}

TEST(LineBuffer, SkipsLinesOverItsBoundWithoutKeepingThemAndGoesOn) {
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        int too_long;  // how many lines were reported
        std::size_t left;
    };
    // One byte past the bound of 10 used below: ten bytes pass, eleven are reported.
    const std::string eleven(11, 'x');
    // Across chunks, 6 + 4 + 4 = 14 bytes come before the line feed and are reported once. In the
    // endless case pending_bytes stays 0, so bytes past the bound are dropped as they arrive, with
    // one report however many follow. In the last case "part" leaves 4 bytes held.
    const std::vector<Case> cases = {
        {"a line of exactly the bound", {"0123456789\nnext\n"}, {"0123456789", "next"}, 0, 0},
        {"over the bound inside one chunk", {"a\n" + eleven + "\nb\n"}, {"a", "b"}, 1, 0},
        {"over the bound across chunks", {"a\n012345", "6789", "0123\nb", "\n"}, {"a", "b"}, 1, 0},
        {"endless: nothing kept however much comes", {"x", eleven, eleven, eleven}, {}, 1, 0},
        {"two long lines are two reports", {eleven + "\n" + eleven + "\nok\n"}, {"ok"}, 2, 0},
        {"the line feed in a chunk of its own", {eleven, "\n", "ok\n"}, {"ok"}, 1, 0},
        {"bytes after the long line are kept", {eleven + "\npart"}, {}, 1, 4},
    };
    for (const Case& c : cases) {
        LineBuffer buffer(10);
        std::vector<std::string> lines;
        int too_long = 0;
        for (const std::string& chunk : c.chunks) {
            // The third argument is called once for each line over the bound, whether or not its
            // line feed has arrived yet, as the endless case shows.
            buffer.feed(
                chunk, [&](std::string_view line) { lines.emplace_back(line); }, [&] { ++too_long; });
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(too_long, c.too_long) << c.name;
        EXPECT_EQ(buffer.pending_bytes(), c.left) << c.name;
    }
}

TEST(LineBuffer, FinishHandsOutALastLineWithoutLineFeedUnlessItPassedTheBound) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    // Eleven bytes with no line feed pass the bound, so finish hands out nothing for them. Empty
    // input gives no line at all, not one empty line.
    const std::vector<Case> cases = {
        {{"one\ntw", "o"}, {"one", "two"}},
        {{"one\n"}, {"one"}},
        {{"one\n", std::string(11, 'x')}, {"one"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        LineBuffer buffer(10);
        std::vector<std::string> lines;
        const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
        for (const std::string& chunk : c.chunks) buffer.feed(chunk, on_line);
        buffer.finish(on_line);
        EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.chunks);
        // After finish nothing is held, whatever the input was.
        EXPECT_EQ(buffer.pending_bytes(), 0u);
    }
}

// The text `BodyDecoder` makes of `body` fed in pieces of `piece` bytes, made valid UTF-8 as each line
// is once cut.
std::string decode_in_pieces(const std::string& body, const std::string& content_type, std::size_t piece) {
    BodyDecoder decoder(content_type);
    std::string text;
    // substr clamps the last piece to what is left, e.g. a body of 5 bytes in pieces of 2 goes in
    // as 2, 2, 1.
    for (std::size_t at = 0; at < body.size(); at += piece) text += decoder.feed(body.substr(at, piece));
    // Hands out what the decoder still holds. The last case below relies on this for its trailing
    // replacement character.
    text += decoder.finish();
    return utf8_lossy(text);
}

TEST(BodyDecoder, FollowsByteOrderMarkThenCharsetThenUtf8WhateverThePieces) {
    struct Case {
        std::string body;
        std::string content_type;
        std::string text;
    };
    // The mark wins over the charset; quoted and upper-case charset names are accepted. An unknown
    // charset decodes as UTF-8, so é's lone byte 0xE9 becomes one replacement. The little-endian
    // pair D83D DE00 is U+1F600, four UTF-8 bytes.
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", "application/x-ndjson; charset=utf-8", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain;charset=\"iso-8859-1\"", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain; charset=no-such-charset", "caf\xEF\xBF\xBD"},
        {"a\xFF"
         "b",
         "application/json",
         "a\xEF\xBF\xBD"
         "b"},
        {"x", "", "x"},  // shorter than any byte-order mark
        // The mark decides over the charset named, and is not part of the text.
        {"\xEF\xBB\xBFx", "text/plain; charset=iso-8859-1", "x"},
        {std::string("\xFF\xFEh\0i\0\n\0", 8), "text/plain; charset=utf-8", "hi\n"},
        {std::string("\xFE\xFF\0h\0i", 6), "", "hi"},
        // A character of four bytes split anywhere comes out whole.
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "", "\xF0\x9F\x98\x80"},
        // An unpaired surrogate in UTF-16 becomes one replacement and decoding stays in step.
        {std::string("\xFF\xFE\x00\xD8h\0", 6), "", "\xEF\xBF\xBDh"},
        // A body that ends inside a character ends with one replacement.
        {std::string("\xFF\xFEh\0\x3D", 5), "", "h\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // Pieces of 1, 2 and 3 bytes cut marks and UTF-16 units at every point; size + 1 feeds the
        // whole body at once.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, c.body.size() + 1}) {
            EXPECT_EQ(decode_in_pieces(c.body, c.content_type, piece), c.text)
                << c.content_type << " in pieces of " << piece;
        }
    }
}

// Codes with no reason phrase in the table, even inside a known class such as 299 or 599, get
// "<unknown status code>".
TEST(StatusText, CodeAndStandardReasonPhrase) {
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(204), "204 No Content");
    EXPECT_EQ(status_text(418), "418 I'm a teapot");
    EXPECT_EQ(status_text(511), "511 Network Authentication Required");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace vorn
