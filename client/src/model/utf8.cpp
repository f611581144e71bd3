#include "model/utf8.hpp"

#include <cstdint>
#include <optional>

namespace vorn {

namespace {

struct Utf8Fault {
    std::size_t index;                  // length of the valid prefix
    std::optional<std::size_t> length;  // maximal invalid subpart; nothing when the input ends mid-sequence
};

// The first fault at or after `from`, which must start a sequence. The second byte's range depends on the
// lead byte so that overlong forms, surrogates and code points above U+10FFFF fail at the byte where they
// become impossible, which is what makes the reported subpart maximal.
std::optional<Utf8Fault> find_fault(std::string_view text, std::size_t from) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = from;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return Utf8Fault{i, 1};
        }
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= size) return Utf8Fault{i, std::nullopt};
            const std::uint8_t b = bytes[i + k];
            const bool fits = k == 1 ? (b >= low && b <= high) : is_utf8_continuation(b);
            if (!fits) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> validate_utf8(std::string_view bytes) {
    const auto fault = find_fault(bytes, 0);
    if (!fault) return {};
    if (!fault->length)
        return std::unexpected("incomplete utf-8 byte sequence from index " + std::to_string(fault->index));
    return std::unexpected("invalid utf-8 sequence of " + std::to_string(*fault->length) +
                           " bytes from index " + std::to_string(fault->index));
}

std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t from = 0;
    while (const auto fault = find_fault(bytes, from)) {
        out.append(bytes.substr(from, fault->index - from));
        out.append(replacement);
        if (!fault->length) return out;
        from = fault->index + *fault->length;
    }
    out.append(bytes.substr(from));
    return out;
}

}  // namespace vorn
