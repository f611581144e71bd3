// UTF-8 validation with the error texts people see, and lossy decoding.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn {

// Nothing when valid, else "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::expected<void, std::string> validate_utf8(std::string_view bytes);

// Each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A byte of the form 10xxxxxx: it continues a sequence and never starts a character.
constexpr bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace vorn
