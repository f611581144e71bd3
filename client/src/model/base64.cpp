/*
 * Encodes bytes as padded standard base64 and decodes it back strictly, refusing unpadded text,
 * bytes outside the alphabet and nonzero spare bits. Both directions share one 64-symbol alphabet.
 * Decoding maps each byte through a 256-entry table built from that alphabet at compile time,
 * where every other byte maps to the invalid marker. Decoding runs all full quads but the last
 * through a fast loop, then checks the last quad's symbols and padding one byte at a time, so each
 * error names the first offending offset.
 */
#include "model/base64.hpp"

#include <array>

namespace vorn {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char pad = '=';
constexpr std::uint8_t invalid = 0xFF;

// The table is built once at compile time: it is filled with the marker first, then the 64
// alphabet bytes are overwritten with their positions, so '=' and every other byte stay invalid.
constexpr std::array<std::uint8_t, 256> decode_table = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

// The cast to unsigned char makes bytes above 0x7F index entries 128 to 255 rather than a negative
// offset.
std::uint8_t sextet(char c) {
    return decode_table[static_cast<unsigned char>(c)];
}

// The offending symbol is reported as its byte value rather than as a character, so a line feed or
// control byte stays readable in the message.
std::string symbol_error(const char* what, std::size_t offset, char c) {
    return std::string(what) + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
           std::to_string(offset) + ".";
}

std::string invalid_symbol(std::size_t offset, char c) {
    return symbol_error("Invalid symbol ", offset, c);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four symbols for each started group of three bytes; for example, 5 bytes reserve (5+2)/3*4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // For a tail of two bytes such as 0x4D 0x61, n is 0x4D6100, which gives sextets 19, 22 and 4
    // and the text "TWE=". A single byte gives two symbols and two pads.
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : pad;
    out += pad;
    return out;
}

// Every quad but the last must be four alphabet symbols. The last quad (which may be partial) carries the
// padding: it may end in "=" only after two symbols, must be padded to four, and its last symbol must not
// carry bits beyond the final byte. Errors are reported for the first offending byte in text order.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t remainder = length % 4;

    // A stray trailing byte (a line feed, say) is worth naming rather than reporting a bad length.
    if (remainder == 1 && text.back() != pad && sextet(text.back()) == invalid) {
        return std::unexpected(invalid_symbol(length - 1, text.back()));
    }

    // Full quads before the last go to the fast loop, and the last quad, partial or not, is left
    // for the checked tail. For length 8 body_end is 4. For length 6 it is also 4, and the tail
    // holds two symbols. For length 0 nothing is read and the result is empty.
    const std::size_t body_end = remainder != 0 ? length - remainder : (length >= 4 ? length - 4 : 0);
    std::vector<std::uint8_t> out;
    out.reserve(length / 4 * 3 + 3);

    for (std::size_t i = 0; i < body_end; i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t s = sextet(text[i + k]);
            if (s == invalid) return std::unexpected(invalid_symbol(i + k, text[i + k]));
            n = (n << 6) | s;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }

    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    std::uint32_t bits = 0;
    char last_symbol = 0;
    // Symbols are packed from the top of a 24-bit value, so the first lands in bits 18 to 23
    // whatever the count. A pad among the first two tail bytes fails at that byte, and any symbol
    // after a pad fails at the first pad.
    for (std::size_t k = 0; body_end + k < length; ++k) {
        const char c = text[body_end + k];
        if (c == pad) {
            if (k < 2) return std::unexpected(invalid_symbol(body_end + k, c));
            if (pads++ == 0) first_pad = body_end + k;
            continue;
        }
        if (pads > 0) return std::unexpected(invalid_symbol(first_pad, pad));
        const std::uint8_t s = sextet(c);
        if (s == invalid) return std::unexpected(invalid_symbol(body_end + k, c));
        bits |= std::uint32_t{s} << (18 - 6 * symbols);
        ++symbols;
        last_symbol = c;
    }

    // Fewer than two symbols cannot form a byte. An unpadded tail such as "YQ" has two symbols and
    // no pads, so 2 % 4 fails the padding check.
    if (length != 0 && symbols < 2) return std::unexpected("Invalid input length: " + std::to_string(length));
    if ((symbols + pads) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

    // For "TWE=", 3 symbols carry 18 bits, which is 2 whole bytes. The mask keeps the low 8 bits,
    // and these must be zero. So "TWF=" fails on F, while "TWE=" yields 0x4D 0x61.
    const std::size_t whole_bytes = symbols * 6 / 8;
    const std::uint32_t spare_bits = bits & (0xFFFFFFu >> (whole_bytes * 8));
    if (spare_bits != 0)
        return std::unexpected(symbol_error("Invalid last symbol ", body_end + symbols - 1, last_symbol));
    for (std::size_t b = 0; b < whole_bytes; ++b)
        out.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * b)));
    return out;
}

}  // namespace vorn
