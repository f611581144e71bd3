// The byte-level part of strict JSON reading, shared by the untyped reader and the record readers: the
// reading place, the first error and where it arose, and the scanners for white space, strings, numbers and
// the three words. Internal to the model.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "model/json/read_error.hpp"

namespace vorn::json::detail {

struct Cursor {
    explicit Cursor(std::string_view text)
        : begin(text.data()), p(text.data()), end(text.data() + text.size()) {}

    const char* const begin;
    const char* p;  // next unread byte; reading never moves it back
    const char* const end;
    std::string scratch;  // keys and described strings that hold escapes

    std::string message;
    // Index where the error was found; null while an error of a record's own rules waits for its place.
    const char* error_at = nullptr;

    // Every failure returns false so a reader can `return c.fail(...)`.
    bool fail(std::string text, const char* at) {
        message = std::move(text);
        error_at = at;
        return false;
    }
    // A syntax error found at the byte under `p`: placed just after that byte.
    bool fail_here(std::string text) { return fail(std::move(text), p + 1); }
    bool fail_at_end(std::string text) { return fail(std::move(text), end); }
    bool fail_unplaced(std::string text) { return fail(std::move(text), nullptr); }

    // The error with the line and column of its index.
    ReadError error() const;
};

inline bool is_white_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline void skip_white_space(Cursor& c) {
    while (c.p != c.end && is_white_space(*c.p)) ++c.p;
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first byte in [p, end) that ends a plain run of a string: a quotation mark, a backslash or a control
// character. Eight bytes at a time; on little-endian machines the lowest flagged byte is always a true hit.
inline const char* find_string_special(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            const std::uint64_t quote = v ^ (kOnes * '"');
            const std::uint64_t slash = v ^ (kOnes * '\\');
            const std::uint64_t hits =
                ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((v - kOnes * 0x20) & ~v);
            const std::uint64_t flagged = hits & kHigh;
            if (flagged != 0) return p + (std::countr_zero(flagged) >> 3);
            p += 8;
        }
    }
    while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return p;
}

// After a backslash (p on the byte that follows it). Decoding resolves the escape into `out` and holds it
// to the surrogate rules; skipping only checks the letter and, after u, the four hexadecimal digits.
bool decode_escape(Cursor& c, std::string& out);
bool skip_escape(Cursor& c);

inline bool fail_control_character(Cursor& c) {
    return c.fail_here("control character (\\u0000-\\u001F) found while parsing a string");
}

// The rest of a string (p just after its opening quotation mark), appended to `out`.
inline bool read_string(Cursor& c, std::string& out) {
    for (;;) {
        const char* stop = find_string_special(c.p, c.end);
        out.append(c.p, stop);
        c.p = stop;
        if (stop == c.end) return c.fail_at_end("EOF while parsing a string");
        if (*stop == '"') {
            ++c.p;
            return true;
        }
        if (*stop != '\\') return fail_control_character(c);
        ++c.p;
        if (!decode_escape(c, out)) return false;
    }
}

// A key (p just after its opening quotation mark): a view into the text when it holds no escape, else the
// decoded key in the scratch buffer.
inline bool read_key(Cursor& c, std::string_view& key) {
    const char* start = c.p;
    const char* stop = find_string_special(c.p, c.end);
    if (stop != c.end && *stop == '"') {
        key = std::string_view(start, static_cast<std::size_t>(stop - start));
        c.p = stop + 1;
        return true;
    }
    c.scratch.clear();
    if (!read_string(c, c.scratch)) return false;
    key = c.scratch;
    return true;
}

inline bool skip_string(Cursor& c) {
    for (;;) {
        c.p = find_string_special(c.p, c.end);
        if (c.p == c.end) return c.fail_at_end("EOF while parsing a string");
        if (*c.p == '"') {
            ++c.p;
            return true;
        }
        if (*c.p != '\\') return fail_control_character(c);
        ++c.p;
        if (!skip_escape(c)) return false;
    }
}

// null, true or false (p on its first letter).
inline bool read_word(Cursor& c, std::string_view word) {
    if (static_cast<std::size_t>(c.end - c.p) >= word.size() &&
        std::memcmp(c.p, word.data(), word.size()) == 0) {
        c.p += word.size();
        return true;
    }
    for (std::size_t i = 1;; ++i) {
        ++c.p;
        if (c.p == c.end) return c.fail_at_end("EOF while parsing a value");
        if (*c.p != word[i]) return c.fail_here("expected ident");
    }
}

// A number keeps the distinction that error descriptions need (see json::Value).
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Negative, Floating } kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double floating_value = 0.0;
};

// A whole number token's value (the token is grammatical); fails with "number out of range" beyond a double.
bool convert_number(Cursor& c, const char* start, bool negative, std::uint64_t significand, bool exact,
                    Number& out);

// One number (p on its minus or first digit). With `Convert`, also its value; without, only its grammar.
template <bool Convert>
inline bool scan_number(Cursor& c, Number* out = nullptr) {
    const char* start = c.p;
    const bool negative = *c.p == '-';
    if (negative) ++c.p;
    auto need_digit = [&c]() {
        if (c.p == c.end) return c.fail_at_end("invalid number");
        if (!is_digit(*c.p)) return c.fail_here("invalid number");
        return true;
    };
    if (!need_digit()) return false;
    std::uint64_t significand = 0;
    bool exact = true;  // an integer that fits in the significand
    if (*c.p == '0') {
        ++c.p;
        if (c.p != c.end && is_digit(*c.p)) return c.fail_here("invalid number");
    } else {
        do {
            const auto digit = static_cast<std::uint64_t>(*c.p - '0');
            if (significand > (UINT64_MAX - digit) / 10) exact = false;
            significand = significand * 10 + digit;
            ++c.p;
        } while (c.p != c.end && is_digit(*c.p));
    }
    if (c.p != c.end && *c.p == '.') {
        ++c.p;
        if (!need_digit()) return false;
        while (c.p != c.end && is_digit(*c.p)) ++c.p;
        exact = false;
    }
    if (c.p != c.end && (*c.p == 'e' || *c.p == 'E')) {
        ++c.p;
        if (c.p != c.end && (*c.p == '+' || *c.p == '-')) ++c.p;
        if (!need_digit()) return false;
        while (c.p != c.end && is_digit(*c.p)) ++c.p;
        exact = false;
    }
    if constexpr (Convert) {
        if (exact && !negative) {
            out->kind = Number::Kind::Unsigned;
            out->unsigned_value = significand;
            return true;
        }
        return convert_number(c, start, negative, significand, exact, *out);
    }
    return true;
}

// Passes over one JSON value of any kind and depth without building it and without one call per level.
bool skip_value(Cursor& c);

// "floating point `1.5`", "integer `-5`".
std::string describe_number(const Number& number);

// Fails with "invalid type: <found>, expected <expected>" for the value at p (white space already passed
// over), reading a scalar to describe it (which can fail on its own syntax or range) and placing the error
// after it, or before an opening bracket or brace. A byte that begins no value fails with "expected value".
bool fail_invalid_type(Cursor& c, std::string_view expected);

}  // namespace vorn::json::detail
