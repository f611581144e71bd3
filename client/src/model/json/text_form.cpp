/*
 * Spells doubles and strings the way written JSON and error messages show them. append_double
 * takes the shortest round-trip digits from to_chars in scientific form and lays them out again by
 * the decimal exponent. append_quoted_for_message walks the text one UTF-8 sequence at a time
 * through decode_utf8. It escapes the named characters and the code points that
 * is_escaped_in_message picks, and shows malformed bytes as the replacement character.
 */
#include "model/json/text_form.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace vorn::json::detail {

void append_double(std::string& out, double value) {
    // to_chars without a precision gives the shortest round-trip digits; the scientific form hands them over
    // as "d.ddde±x", which is then laid out in the notation chosen by the magnitude.
    char buffer[64];
    // The output is not null-terminated; its length comes from result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // The sign is split off so the layout sees only the magnitude: -0.0 gives "-0e+00", then "-"
    // and "0.0".
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_at = sci.find('e');
    std::string digits;
    // "1.25e+01" gives digits "125" and exponent 1.
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_at + 1);
    // from_chars accepts a leading minus but not a plus, so the plus is dropped first.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    const int zeros_after = point - length;
    // Whole values with at most 16 integer digits: 1000.0 is "1e+03", point 4, zeros_after 3,
    // giving "1000.0"; 1e16 has point 17 and falls to exponent form.
    if (zeros_after >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(zeros_after), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Exponent form with no plus sign and no padding: 1.5e-7 has point -6, giving "1.5e-7".
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
}

namespace {

// Decodes one UTF-8 sequence at `i`; malformed bytes give U+FFFD and advance by one.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // Continuation bytes (0x80–0xBF) get -1 because they cannot lead a sequence. The size check
    // requires the whole sequence to fit before i reaches the end.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || text.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return 0xFFFD;
    }
    // 0x3F >> extra keeps the lead's 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes.
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            // Only the lead is consumed, so the byte that broke the sequence is tried again as a
            // start.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (a value below the least its length may encode), values past
    // U+10FFFF and surrogates.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace

void append_quoted_for_message(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // The start is kept so a character shown unchanged is copied as its original bytes.
        const std::size_t start = i;
        const char32_t cp = decode_utf8(text, i);
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        if (is_escaped_in_message(cp)) {
            char hex[8];
            auto r = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(cp), 16);
            out += "\\u{";
            out.append(hex, r.ptr);
            out += '}';
        } else if (cp == 0xFFFD && i - start == 1) {
            out += "\xEF\xBF\xBD";  // a malformed byte: shown as the replacement character
        } else {
            out.append(text, start, i - start);
        }
    }
    out += '"';
}

}  // namespace vorn::json::detail
