/*
 * Trims Unicode white space from UTF-8 text by decoding the code point at each end, and decodes
 * response bodies. `BodyDecoder` holds the first bytes in `head_` until three arrive, then
 * `decide` picks the charset from a byte-order mark or the Content-Type and opens an iconv
 * converter only for a charset other than UTF-8. Without a converter, `feed` passes bytes through
 * unchanged. With one, `convert` writes UTF-8 into `out_` and carries an unfinished character into
 * the next call, and `finish` flushes that carry and iconv's shift state.
 */
#include "core/text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "model/utf8.hpp"

namespace vorn {
namespace {

// The code points that have the Unicode White_Space property: tab to carriage return, space, NEL,
// no-break space, and the listed Unicode spaces and separators.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the (valid) UTF-8 sequence at the start of `text`, and its length in bytes.
std::pair<std::uint32_t, std::size_t> decode_first(std::string_view text) {
    // The lead byte gives the length, clamped to the bytes present so that a cut sequence is never
    // read past its end.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > text.size()) length = text.size();
    // The lead keeps 0x7F >> length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four; e.g.
    // E2 80 A8 gives 0x2 << 12 | 0 << 6 | 0x28 = 0x2028.
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {c, length};
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII case only, which is enough for charset and parameter names.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_ascii_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of the charset parameter of a Content-Type, quotes removed; empty when there is none.
std::string charset_of(std::string_view content_type) {
    // Each pass drops everything up to the next ';' and looks at the one parameter before the
    // following ';'; the first "charset" wins. For example, "text/plain; charset=\"ISO-8859-1\""
    // gives ISO-8859-1, and a type with no ';' gives empty.
    std::size_t semicolon = content_type.find(';');
    while (semicolon != std::string_view::npos) {
        content_type.remove_prefix(semicolon + 1);
        semicolon = content_type.find(';');
        const std::string_view parameter = trim_ascii_blanks(content_type.substr(0, semicolon));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (!equals_ignoring_case(trim_ascii_blanks(parameter.substr(0, equals)), "charset")) continue;
        std::string_view value = trim_ascii_blanks(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

// How many bytes a malformed unit of `charset` spans, so that decoding stays in step after it.
std::size_t unit_size(std::string_view charset) {
    // Charset names are matched by prefix, ignoring case, so "utf-16le" and "UTF-16BE" both give
    // 2.
    const auto starts_with = [&](std::string_view prefix) {
        return charset.size() >= prefix.size() &&
               equals_ignoring_case(charset.substr(0, prefix.size()), prefix);
    };
    if (starts_with("UTF-32") || starts_with("UCS-4") || starts_with("UTF32")) return 4;
    if (starts_with("UTF-16") || starts_with("UCS-2") || starts_with("UTF16")) return 2;
    return 1;
}

// U+FFFD in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// No character of any charset iconv knows takes more bytes; a longer unfinished one is not a character.
constexpr std::size_t max_carried_bytes = 16;

// The header keeps the converter as void* so that it needs no iconv.h; it is cast back here.
iconv_t as_iconv(void* converter) {
    return static_cast<iconv_t>(converter);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto [c, length] = decode_first(text);
        if (!is_white_space(c)) break;
        text.remove_prefix(length);
    }
    // Walks back over continuation bytes to the start of the last character; e.g. "a" C2 A0 steps
    // from A0 to C2, decodes U+00A0 and trims it.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_utf8_continuation(static_cast<unsigned char>(text[start]))) --start;
        if (!is_white_space(decode_first(text.substr(start)).first)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

BodyDecoder::BodyDecoder(std::string_view content_type) : charset_(charset_of(content_type)) {}

BodyDecoder::~BodyDecoder() {
    if (converter_) iconv_close(as_iconv(converter_));
}

// A byte-order mark overrides the Content-Type; a UTF-8 mark clears the charset so the body passes
// through. When iconv_open fails, converter_ stays null and the body is treated as UTF-8.
std::string_view BodyDecoder::decide() {
    decided_ = true;
    std::string_view body = head_;
    if (body.starts_with("\xEF\xBB\xBF")) {
        charset_.clear();
        body.remove_prefix(3);
    } else if (body.starts_with("\xFF\xFE")) {
        charset_ = "UTF-16LE";
        body.remove_prefix(2);
    } else if (body.starts_with("\xFE\xFF")) {
        charset_ = "UTF-16BE";
        body.remove_prefix(2);
    }
    if (!charset_.empty() && !equals_ignoring_case(charset_, "utf-8") &&
        !equals_ignoring_case(charset_, "utf8")) {
        iconv_t cd = iconv_open("UTF-8", charset_.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            converter_ = cd;
            unit_ = unit_size(charset_);
        }
    }
    return body;
}

std::string_view BodyDecoder::feed(std::string_view chunk) {
    out_.clear();
    if (!decided_) {
        head_.append(chunk);
        // Fewer than three bytes cannot show a UTF-8 mark yet, so nothing is given out; `finish`
        // decides for a shorter body.
        if (head_.size() < 3) return {};
        chunk = decide();
    }
    // The view may point into `head_`, which is not changed once the charset is decided.
    if (!converter_) return chunk;
    convert(chunk);
    return out_;
}

std::string_view BodyDecoder::finish() {
    out_.clear();
    if (!decided_) {
        const std::string_view rest = decide();
        if (!converter_) return rest;
        convert(rest);
    }
    if (!converter_) return out_;
    if (!carry_.empty()) {  // the body ends inside a character
        out_.append(replacement);
        carry_.clear();
    }
    // A stateful encoding may still owe its shift back to the initial state.
    for (;;) {
        // Adds 64 bytes of room per pass for as long as iconv reports E2BIG.
        const std::size_t used = out_.size();
        out_.resize(used + 64);
        char* out_at = out_.data() + used;
        std::size_t out_left = 64;
        const std::size_t result = iconv(as_iconv(converter_), nullptr, nullptr, &out_at, &out_left);
        out_.resize(out_.size() - out_left);
        if (result != static_cast<std::size_t>(-1) || errno != E2BIG) break;
    }
    return out_;
}

void BodyDecoder::convert(std::string_view input) {
    std::string joined;
    // A carried partial character is put in front of the new input so that iconv sees it whole.
    if (!carry_.empty()) {
        joined = std::move(carry_) + std::string(input);
        carry_.clear();
        input = joined;
    }
    char* in = const_cast<char*>(input.data());  // iconv takes char** but does not write through it
    std::size_t in_left = input.size();
    std::size_t used = out_.size();
    // Starts with twice the input plus 16 bytes of room; E2BIG doubles the buffer and the loop
    // resumes where iconv stopped.
    out_.resize(used + input.size() * 2 + 16);
    while (in_left > 0) {
        char* out_at = out_.data() + used;
        std::size_t out_left = out_.size() - used;
        const std::size_t result = iconv(as_iconv(converter_), &in, &in_left, &out_at, &out_left);
        used = out_.size() - out_left;
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out_.resize(out_.size() * 2);
        } else if (errno == EINVAL && in_left <= max_carried_bytes) {  // a character the next piece ends
            carry_.assign(in, in_left);
            break;
        } else {  // EILSEQ, or an unfinished character too long to be one
            // Makes room for the three-byte replacement before writing over unused buffer bytes.
            if (out_.size() - used < replacement.size()) out_.resize(out_.size() * 2);
            out_.replace(used, replacement.size(), replacement);
            used += replacement.size();
            // Skips one code unit so that UTF-16 and UTF-32 stay aligned, e.g. 2 bytes for a bad
            // UTF-16 unit, never more than what is left.
            const std::size_t skip = std::min(unit_, in_left);
            in += skip;
            in_left -= skip;
        }
    }
    // Drops the unused room, leaving only what was written.
    out_.resize(used);
}

}  // namespace vorn
