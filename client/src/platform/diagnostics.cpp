/*
 * Escapes text for standard error and writes it there. decode_at reads one well-formed UTF-8
 * character at a time. escape_controls either copies it unchanged or writes a printable escape for
 * it, and writes \xNN for each byte that does not decode. print_line escapes a line, adds a line
 * feed and writes the result, repeating the write until every byte is out.
 */
#include "platform/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace vorn {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// The character that starts at `i` when it is well-formed UTF-8 (no overlong form, surrogate or code point
// above U+10FFFF), else nothing.
std::optional<Decoded> decode_at(std::string_view text, std::size_t i) {
    // ASCII decodes to itself in one byte; any other lead byte sets the length and keeps only its
    // payload bits, so C0 and C1 (overlong two-byte leads), 80 to BF (continuation bytes) and F5
    // to FF fail at once.
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<std::uint8_t>(text[i + k]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        // Six payload bits per continuation byte, e.g. C3 A9: lead 0xC3 & 0x1F = 0x03, then (0x03
        // << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = U+00E9.
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    // The least code point that needs this length: E0 80 80 decodes to 0, below 0x800, and fails
    // as overlong; ED A0 80 decodes to 0xD800 and fails as a surrogate.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Decoded{code_point, length};
}

// Characters outside ASCII that break a line or reorder what a reader sees: the C1 controls (NEL among
// them, and CSI, which some terminals obey), the line and paragraph separators, and the bidirectional
// marks, embeddings, overrides and isolates.
bool is_hidden_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Writes `value` in lowercase hex, padded with leading zeros to at least `min_digits`: 0x5 with 2
// gives "05", 0x2028 with 1 gives "2028". Eight digits cover any 32-bit value.
void append_hex(std::string& out, std::uint32_t value, int min_digits) {
    static constexpr char digits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0 || n < min_digits);
    while (n > 0) out.push_back(buffer[--n]);
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = decode_at(text, i);
        // An invalid byte is escaped alone and the scan moves on by one byte, so the bytes that
        // follow get their own chance to start a character: a truncated E2 82 at the end becomes
        // \xe2\x82.
        if (!decoded) {
            out += "\\x";
            append_hex(out, static_cast<std::uint8_t>(text[i]), 2);
            ++i;
            continue;
        }
        const char32_t c = decoded->code_point;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            append_hex(out, c, 2);
        } else if (is_hidden_control(c)) {
            out += "\\u{";
            append_hex(out, c, 1);
            out += '}';
        } else {
            out.append(text.substr(i, decoded->length));
        }
        i += decoded->length;
    }
    return out;
}

void print_line(std::string_view line) {
    std::string text = escape_controls(line);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        // A partial write is resumed from the first unwritten byte, and a call cut short by a
        // signal (EINTR) is retried.
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        // Any other failure or a zero-byte write drops the rest of the line.
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace vorn
