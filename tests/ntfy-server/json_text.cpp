/*
 * Converts between raw bytes and JSON text for the test server. append_json_string writes bytes as
 * a quoted JSON string, escaping quotes, backslashes and control characters, and can replace
 * invalid UTF-8 with U+FFFD. parse_flat_object passes its text to a FlatReader, which moves a
 * cursor through the text. The reader accepts exactly one object whose values are null, booleans,
 * 64-bit integers or strings, and returns its members in order, duplicates included. Each parse
 * error is a message ending with the byte offset where reading stopped.
 */
#include "json_text.hpp"

#include <cctype>
#include <charconv>

namespace ntfy_test {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
    // Reads s[0] unchecked, so callers must pass a non-empty view; append_json_string passes the
    // rest of its input from the current byte.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t min = 0;
    // The lead byte fixes the length and the smallest code point that length may carry; a
    // continuation byte, or 0xF8 and above, as lead gives 0.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    // 0xFF >> (len + 1) keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
    // three, 0x07 for four.
    std::uint32_t cp = b0 & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below its minimum of 0x80), UTF-16 surrogate
    // values and anything past U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Encodes one code point as UTF-8, so U+00E9 becomes C3 A9; read_string, its only caller, never
// passes more than 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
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

class FlatReader {
  public:
    explicit FlatReader(std::string_view text) : text_(text) {}

    std::expected<FlatObject, std::string> read() {
        FlatObject object;
        skip_space();
        // Whitespace may surround the object; the check below refuses anything else after the
        // closing brace.
        if (!eat('{')) return fail("expected '{'");
        skip_space();
        // "{}" gives an empty object; a trailing comma, as in {"a":1,}, fails because a key string
        // is then expected.
        if (!eat('}')) {
            for (;;) {
                skip_space();
                auto key = read_string();
                if (!key) return std::unexpected(key.error());
                skip_space();
                if (!eat(':')) return fail("expected ':'");
                skip_space();
                auto value = read_value();
                if (!value) return std::unexpected(value.error());
                // Members keep their order and duplicate keys are kept; the caller decides which
                // one wins.
                object.emplace_back(std::move(*key), std::move(*value));
                skip_space();
                if (eat('}')) break;
                if (!eat(',')) return fail("expected ',' or '}'");
            }
        }
        skip_space();
        if (pos_ != text_.size()) return fail("trailing characters");
        return object;
    }

  private:
    std::unexpected<std::string> fail(std::string_view what) const {
        return std::unexpected(std::string(what) + " at offset " + std::to_string(pos_));
    }
    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool eat(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool eat_word(std::string_view word) {
        // substr stops at the end of the text, so a partial word near the end fails to match.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    std::expected<FlatValue, std::string> read_value() {
        // Literals are matched as prefixes: "nullx" reads null and then fails on the missing ','
        // or '}'.
        if (eat_word("null")) return FlatValue{nullptr};
        if (eat_word("true")) return FlatValue{true};
        if (eat_word("false")) return FlatValue{false};
        if (pos_ < text_.size() && text_[pos_] == '"') {
            auto s = read_string();
            if (!s) return std::unexpected(s.error());
            return FlatValue{std::move(*s)};
        }
        std::int64_t number = 0;
        const char* begin = text_.data() + pos_;
        // Reads integers only: from_chars takes a leading '-' and leading zeros but not '+', reads
        // "1.5" as 1 and leaves ".5" to fail as a separator, and refuses values outside int64.
        const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), number);
        if (ec != std::errc{} || end == begin)
            return fail("expected null, a boolean, an integer or a string");
        pos_ += static_cast<std::size_t>(end - begin);
        return FlatValue{number};
    }

    std::expected<std::uint32_t, std::string> read_hex4() {
        // pos_ never exceeds the text size, so the subtraction cannot wrap.
        if (text_.size() - pos_ < 4) return fail("short \\u escape");
        std::uint32_t v = 0;
        const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, v, 16);
        if (ec != std::errc{} || end != text_.data() + pos_ + 4) return fail("bad \\u escape");
        pos_ += 4;
        return v;
    }

    std::expected<std::string, std::string> read_string() {
        if (!eat('"')) return fail("expected a string");
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            // Raw control bytes must be escaped; bytes of 0x80 and above are copied with no UTF-8
            // check.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character falls through to the unterminated-string error.
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto cp = read_hex4();
                    if (!cp) return std::unexpected(cp.error());
                    if (*cp >= 0xD800 && *cp <= 0xDBFF && eat_word("\\u")) {
                        auto low = read_hex4();
                        if (!low) return std::unexpected(low.error());
                        if (*low < 0xDC00 || *low > 0xDFFF) return fail("unpaired surrogate");
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (*cp >= 0xD800 && *cp <= 0xDFFF) {
                        return fail("unpaired surrogate");
                    }
                    append_utf8(out, *cp);
                    break;
                }
                default:
                    return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

void append_json_string(std::string& out, std::string_view bytes, bool replace_invalid) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            // Without replacement, each byte of 0x80 and above is copied as it is; with
            // replacement, a valid sequence is copied whole in one step.
            const std::size_t len = replace_invalid ? utf8_sequence_length(bytes.substr(i)) : 1;
            if (len == 0) {
                // An invalid lead byte becomes one U+FFFD (EF BF BD) and reading resumes at the
                // next byte, so FF FE 41 gives two replacement characters and then A.
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(bytes.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

std::expected<FlatObject, std::string> parse_flat_object(std::string_view text) {
    return FlatReader(text).read();
}

}  // namespace ntfy_test
