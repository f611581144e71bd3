#include "core/text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "model/utf8.hpp"

namespace vorn {
namespace {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the (valid) UTF-8 sequence at the start of `text`, and its length in bytes.
std::pair<std::uint32_t, std::size_t> decode_first(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > text.size()) length = text.size();
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {c, length};
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Converter open_converter(const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return Converter(cd);
}

// How many bytes a malformed unit of `charset` spans, so that decoding stays in step after it.
std::size_t unit_size(std::string_view charset) {
    const auto starts_with = [&](std::string_view prefix) {
        return charset.size() >= prefix.size() &&
               equals_ignoring_case(charset.substr(0, prefix.size()), prefix);
    };
    if (starts_with("UTF-32") || starts_with("UCS-4") || starts_with("UTF32")) return 4;
    if (starts_with("UTF-16") || starts_with("UCS-2") || starts_with("UTF16")) return 2;
    return 1;
}

std::string convert(iconv_t cd, std::string_view body, std::size_t unit) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out(body.size() * 2 + 16, '\0');
    std::size_t used = 0;
    const auto put_replacement = [&] {
        if (out.size() - used < replacement.size()) out.resize(out.size() * 2);
        out.replace(used, replacement.size(), replacement);
        used += replacement.size();
    };
    char* in = const_cast<char*>(body.data());  // iconv takes char** but does not write through it
    std::size_t in_left = body.size();
    bool flushing = false;  // the input is done; a stateful encoding may still owe its shift back
    for (;;) {
        char* out_at = out.data() + used;
        std::size_t out_left = out.size() - used;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &out_at, &out_left)
                                            : iconv(cd, &in, &in_left, &out_at, &out_left);
        used = out.size() - out_left;
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            put_replacement();
            const std::size_t skip = std::min(unit, in_left);
            in += skip;
            in_left -= skip;
        } else {  // EINVAL: the body ends inside a character
            put_replacement();
            break;
        }
    }
    out.resize(used);
    return out;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto [c, length] = decode_first(text);
        if (!is_white_space(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_utf8_continuation(static_cast<unsigned char>(text[start]))) --start;
        if (!is_white_space(decode_first(text.substr(start)).first)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::size_t drop_long_lines(std::string& text, std::size_t max_line_bytes) {
    std::size_t kept = 0;
    std::size_t dropped = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::size_t line_end = end == std::string::npos ? text.size() : end;
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (line_end - at > max_line_bytes) {
            ++dropped;
        } else {
            std::copy(text.begin() + at, text.begin() + next, text.begin() + kept);  // kept <= at
            kept += next - at;
        }
        at = next;
    }
    text.resize(kept);
    return dropped;
}

std::string decode_body(std::string_view body, std::string_view content_type) {
    std::string charset;
    if (body.starts_with("\xEF\xBB\xBF")) {
        return utf8_lossy(body.substr(3));
    } else if (body.starts_with("\xFF\xFE")) {
        charset = "UTF-16LE";
        body.remove_prefix(2);
    } else if (body.starts_with("\xFE\xFF")) {
        charset = "UTF-16BE";
        body.remove_prefix(2);
    } else {
        charset = charset_of(content_type);
    }
    if (charset.empty() || equals_ignoring_case(charset, "utf-8") || equals_ignoring_case(charset, "utf8")) {
        return utf8_lossy(body);
    }
    const Converter converter = open_converter(charset);
    if (!converter) return utf8_lossy(body);
    return convert(converter.get(), body, unit_size(charset));
}

}  // namespace vorn
