/*
 * Checks the JSON reader and writer: parse_value returns a Value or an error whose text names the
 * fault with a line and a column, write_value serialises objects in key order, and describe_found
 * renders a value the way error messages quote it. error_of folds success and failure into one
 * comparable string. The last test parses, writes, compares and frees a million-level nesting
 * inside run_on_small_stack, so none of those steps may recurse once per level.
 */
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/json/reader.hpp"
#include "model/json/writer.hpp"
#include "small_stack.hpp"

namespace {

using vorn::json::Array;
using vorn::json::Object;
using vorn::json::parse_value;
using vorn::json::Value;
using vorn::json::write_value;

// A success returns "read: " plus the rewritten text, so an unexpected success shows what was
// read.
std::string error_of(std::string_view text) {
    auto value = parse_value(text);
    if (value) return "read: " + write_value(*value);
    return value.error().text();
}

TEST(ParseValue, SyntaxErrorsNameTheFaultAndItsPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"  \r\n\t", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1,\n 2,\n x]", "expected value at line 3 column 2"},
        {"{}  x", "trailing characters at line 1 column 5"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1 ,\n}", "trailing comma at line 2 column 1"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[[", "EOF while parsing a list at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"falsy", "expected ident at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "invalid number at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "invalid number at line 1 column 3"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text), expected) << text;
}

TEST(ParseValue, KeepsNumberKindsAndDecodesStrings) {
    auto value = parse_value(
        R"( {"u":18446744073709551615,"n":-9223372036854775808,"big":18446744073709551616,"z":-0,)"
        R"("f":1e3,"tiny":1e-400,"s":"\u00e9\ud83d\ude00\/\"","b":[true,false,null],"e":{},"a":[]} )");
    ASSERT_TRUE(value) << value.error().text();
    // The largest u64 stays unsigned and INT64_MIN stays signed, while one past the u64 maximum
    // becomes a double.
    EXPECT_EQ(value->find("u")->data, Value::Storage(std::uint64_t{18446744073709551615u}));
    EXPECT_EQ(value->find("n")->data, Value::Storage(std::int64_t{INT64_MIN}));
    EXPECT_EQ(value->find("big")->data, Value::Storage(18446744073709551616.0));
    // -0 is kept as a double so its sign survives.
    EXPECT_TRUE(std::holds_alternative<double>(value->find("z")->data));
    EXPECT_TRUE(std::signbit(std::get<double>(value->find("z")->data)));
    EXPECT_EQ(value->find("f")->data, Value::Storage(1000.0));
    // 1e-400 underflows quietly to 0.0, unlike 1e400, which is a range error.
    EXPECT_EQ(value->find("tiny")->data, Value::Storage(0.0));
    EXPECT_EQ(value->find("s")->as_string(), "\xC3\xA9\xF0\x9F\x98\x80/\"");
    EXPECT_EQ(value->find("missing"), nullptr);
    // find on anything but an object returns null rather than failing.
    EXPECT_EQ(Value("x").find("x"), nullptr);
    // Members come out ordered by key bytes; numbers keep their spelling class.
    EXPECT_EQ(write_value(*value),
              R"({"a":[],"b":[true,false,null],"big":1.8446744073709552e19,"e":{},"f":1000.0,)"
              R"("n":-9223372036854775808,"s":"é😀/\"","tiny":0.0,"u":18446744073709551615,"z":-0.0})");
}

// Within a plain Value a repeated key is allowed and the later value replaces the earlier one.
TEST(ParseValue, RepeatedKeyKeepsTheLastValue) {
    auto value = parse_value(R"({"a":1,"a":[2]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write_value(*value), R"({"a":[2]})");
}

TEST(WriteValue, EscapesOnlyWhatJsonRequires) {
    std::string out;
    vorn::json::write_string(out, "q\" b\\ \b\t\n\f\r \x01\x1b\x1f / \x7f \xC3\xA9");
    EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001b\\u001f / \x7f \xC3\xA9\"");
    Object object;
    object.emplace("b", Value(Array{Value(1.5), Value(std::int64_t{-2}), Value(nullptr)}));
    object.emplace("_w", Value(true));
    object.emplace("B", Value(Object{}));
    // Insertion order does not matter: keys sort by byte value, so "B" (0x42) precedes "_" (0x5F),
    // which precedes "b" (0x62).
    EXPECT_EQ(write_value(Value(std::move(object))), R"({"B":{},"_w":true,"b":[1.5,-2,null]})");
}

TEST(DescribeFound, SpellsEachKindAsMessagesShowIt) {
    const std::pair<Value, std::string> cases[] = {
        {Value(nullptr), "null"},
        {Value(true), "boolean `true`"},
        {Value(std::int64_t{-5}), "integer `-5`"},
        {Value(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
        {Value(1.0), "floating point `1.0`"},
        {Value(1000.0), "floating point `1000.0`"},
        {Value(-0.0), "floating point `-0.0`"},
        {Value(0.1), "floating point `0.1`"},
        {Value(1e21), "floating point `1e21`"},
        {Value(1e16), "floating point `1e16`"},
        {Value(1e15), "floating point `1000000000000000.0`"},
        {Value(0.00001), "floating point `0.00001`"},
        {Value(1.5e-7), "floating point `1.5e-7`"},
        {Value(123456789.125), "floating point `123456789.125`"},
        {Value(Array{}), "sequence"},
        {Value(Object{}), "map"},
        {Value("plain é 中"), "string \"plain é 中\""},
        {Value("bad \xFF\xC3 end"), "string \"bad \xEF\xBF\xBD\xEF\xBF\xBD end\""},
        {Value(std::string("q\"b\\t\tn\nr\rz\0e\x1b\x7f", 15)),
         R"(string "q\"b\\t\tn\nr\rz\0e\u{1b}\u{7f}")"},
        // A combining acute accent, a zero-width space, a no-break space, an unassigned code point.
        {Value("e\xCC\x81 \xE2\x80\x8B\xC2\xA0\xF0\xAF\xBF\xBF"),
         R"(string "e\u{301} \u{200b}\u{a0}\u{2ffff}")"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(vorn::json::describe_found(value), expected);
}

TEST(ParseValue, MillionDeepNestingIsReadWrittenComparedAndFreedOnASmallStack) {
    constexpr std::size_t depth = 1'000'000;
    // depth opening brackets, one small object, then depth closing brackets.
    const std::string text = std::string(depth, '[') + "{\"k\":[1]}" + std::string(depth, ']');
    bool same = false;
    std::string written;
    std::string unclosed_error;
    run_on_small_stack([&] {
        auto first = parse_value(text);
        auto second = parse_value(text);
        // On a failed parse the lambda returns early and the later checks fail on their default
        // values.
        if (!first || !second) return;
        written = write_value(*first);
        same = *first == *second;
        // Cutting at depth + 4 keeps every bracket plus the object's opening brace and key, so the
        // read ends inside the object at column 1000004.
        unclosed_error = parse_value(std::string_view(text).substr(0, depth + 4)).error().text();
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(written, text);
    EXPECT_EQ(unclosed_error, "EOF while parsing an object at line 1 column 1000004");
}

}  // namespace
