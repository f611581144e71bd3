/*
 * Holds the character-level pieces of the JSON reader. These turn a cursor failure into a line and
 * column, decode and skip string escapes, convert scanned number tokens, describe a wrongly typed
 * value in an error, and pass over a value without building it. Each routine advances the shared
 * cursor pointer. On failure, it records a message and position through the cursor's fail helpers
 * and returns false so callers unwind. Escape decoding writes UTF-8 into the caller's string,
 * while skipping checks the same grammar and keeps nothing.
 */
#include "model/json/cursor.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "model/hex.hpp"
#include "model/json/scanner.hpp"
#include "model/json/text_form.hpp"

namespace vorn::json::detail {

// The position is computed only when an error is read. The text is walked from its start to the
// error, and each line feed advances the line and resets the column base. For "ab\ncd" with the
// error on 'd', the line rises once and the column is 1. An error with no location reports none.
ReadError Cursor::error() const {
    if (error_at == nullptr) return ReadError{message, std::nullopt};
    Position position;
    const char* line_start = begin;
    for (const char* q = begin; q != error_at; ++q) {
        if (*q == '\n') {
            ++position.line;
            line_start = q + 1;
        }
    }
    position.column = static_cast<std::size_t>(error_at - line_start);
    return ReadError{message, position};
}

namespace {

// The four hexadecimal digits after \u.
bool read_hex4(Cursor& c, char32_t& unit) {
    // Digits are shifted in most significant first, so "00e9" gives 0xE9. The end of input and a
    // non-hex byte fail with different messages.
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (c.p == c.end) return c.fail_at_end("EOF while parsing a string");
        const int digit = hex_digit_value(*c.p);
        if (digit < 0) return c.fail_here("invalid escape");
        unit = (unit << 4) | static_cast<char32_t>(digit);
        ++c.p;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    // Chooses the shortest UTF-8 form by range: 0xE9 becomes C3 A9, and 0x1F600 takes the
    // four-byte branch.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The byte after a backslash, other than u: what it stands for, or 0 when it is no escape.
char simple_escape(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

bool is_trailing_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool is_leading_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

bool decode_escape(Cursor& c, std::string& out) {
    if (c.p == c.end) return c.fail_at_end("EOF while parsing a string");
    // Any byte other than u is a one-byte escape; an unknown one such as \x fails at that byte.
    if (*c.p != 'u') {
        const char resolved = simple_escape(*c.p);
        if (resolved == 0) return c.fail_here("invalid escape");
        out += resolved;
        ++c.p;
        return true;
    }
    ++c.p;
    char32_t unit;
    if (!read_hex4(c, unit)) return false;
    // A second-half surrogate standing on its own fails, with the position just after its four
    // digits.
    if (is_trailing_surrogate(unit)) return c.fail("lone leading surrogate in hex escape", c.p);
    if (is_leading_surrogate(unit)) {
        // The pair's second half must follow at once as another \u escape.
        for (char expected : {'\\', 'u'}) {
            if (c.p == c.end) return c.fail_at_end("EOF while parsing a string");
            if (*c.p != expected) return c.fail_here("unexpected end of hex escape");
            ++c.p;
        }
        char32_t trailing;
        if (!read_hex4(c, trailing)) return false;
        if (!is_trailing_surrogate(trailing)) return c.fail("lone leading surrogate in hex escape", c.p);
        unit = 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
}

bool skip_escape(Cursor& c) {
    if (c.p == c.end) return c.fail_at_end("EOF while parsing a string");
    if (*c.p != 'u') {
        if (simple_escape(*c.p) == 0) return c.fail_here("invalid escape");
        ++c.p;
        return true;
    }
    ++c.p;
    char32_t unit;
    return read_hex4(c, unit);
}

namespace {

// Whether a grammatical number token that a double cannot hold is too large (rather than too small): its
// decimal exponent, counted from its first significant digit, is positive.
bool is_too_large(const char* start, const char* stop) {
    const char* p = start;
    if (*p == '-') ++p;
    long long magnitude = 0;  // digits before the point, less leading zeros; or minus the zeros after it
    bool significant = false;
    for (; p != stop && is_digit(*p); ++p) {
        if (*p != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (p != stop && *p == '.') {
        for (++p; p != stop && is_digit(*p); ++p) {
            if (significant) break;
            if (*p != '0')
                significant = true;
            else
                --magnitude;
        }
        while (p != stop && is_digit(*p)) ++p;
    }
    // A token with no nonzero digit is zero, which is never too large.
    if (!significant) return false;
    long long exponent = 0;
    bool exponent_negative = false;
    if (p != stop && (*p == 'e' || *p == 'E')) {
        ++p;
        // The exponent stops growing once it reaches a billion, so a long run of digits cannot
        // overflow while the sign of the sum stays right. For 1e400 the sum is 1 + 400 > 0, which
        // is too large. For 0.001e-400 it is -2 - 400, which is too small.
        if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
        for (; p != stop; ++p)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    return magnitude + (exponent_negative ? -exponent : exponent) > 0;
}

}  // namespace

bool convert_number(Cursor& c, const char* start, bool negative, std::uint64_t significand, bool exact,
                    Number& out) {
    // Exact negative integers down to -2^63 stay integers. 0 - significand wraps in unsigned
    // arithmetic and the cast gives the negative, so a significand of 5 becomes -5. Zero, inexact
    // tokens and larger magnitudes become doubles.
    if (exact && negative && significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        out.kind = Number::Kind::Negative;
        out.negative_value = static_cast<std::int64_t>(0 - significand);
        return true;
    }
    out.kind = Number::Kind::Floating;
    // The double is parsed from the token text itself, from its start to the cursor. Overflow
    // fails as out of range, while underflow becomes a zero that keeps the sign.
    const auto result = std::from_chars(start, c.p, out.floating_value);
    if (result.ec == std::errc::result_out_of_range ||
        (result.ec == std::errc{} && std::isinf(out.floating_value))) {
        if (is_too_large(start, c.p)) return c.fail("number out of range", c.p);
        out.floating_value = negative ? -0.0 : 0.0;
    }
    return true;
}

// Integers print exactly in the message, and doubles are appended through append_double.
std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::Unsigned:
            return "integer `" + std::to_string(number.unsigned_value) + "`";
        case Number::Kind::Negative:
            return "integer `" + std::to_string(number.negative_value) + "`";
        case Number::Kind::Floating:
            break;
    }
    std::string text = "floating point `";
    append_double(text, number.floating_value);
    return text + "`";
}

// Reads the offending scalar in full so it can be named, which puts the error just after it. For
// example, 42 where a string was expected gives "invalid type: integer `42`, expected …". An array
// or object is named at its opening bracket without being read. If reading the scalar itself
// fails, that failure is kept instead.
bool fail_invalid_type(Cursor& c, std::string_view expected) {
    if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
    std::string found;
    switch (*c.p) {
        case 'n':
            if (!read_word(c, "null")) return false;
            found = "null";
            break;
        case 't':
            if (!read_word(c, "true")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            if (!read_word(c, "false")) return false;
            found = "boolean `false`";
            break;
        case '"':
            ++c.p;
            // Cleared so that only this string's decoded text is quoted in the message.
            c.scratch.clear();
            if (!read_string(c, c.scratch)) return false;
            found = "string ";
            append_quoted_for_message(found, c.scratch);
            break;
        case '[':
            return c.fail("invalid type: sequence, expected " + std::string(expected), c.p);
        case '{':
            return c.fail("invalid type: map, expected " + std::string(expected), c.p);
        default: {
            if (*c.p != '-' && !is_digit(*c.p)) return c.fail_here("expected value");
            Number number;
            if (!scan_number<true>(c, &number)) return false;
            found = describe_number(number);
        }
    }
    return c.fail("invalid type: " + found + ", expected " + std::string(expected), c.p);
}

namespace {

// Callbacks for scan_value that check the grammar and keep nothing, so skip_value passes over any
// value without building it.
struct Skipper {
    bool string(Cursor& c) { return skip_string(c); }
    // Inside a passed-over value, keys are checked like its strings: only the grammar of their escapes.
    bool key(Cursor& c) { return skip_string(c); }
    bool number(Cursor& c) { return scan_number<false>(c); }
    void word(char) {}
    void begin_array() {}
    void begin_object() {}
    void end_array() {}
    void end_object() {}
};

}  // namespace

bool skip_value(Cursor& c) {
    Skipper skipper;
    return scan_value(c, skipper);
}

}  // namespace vorn::json::detail
