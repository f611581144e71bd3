/*
 * Reads a 16-bit PCM WAV from memory by walking the RIFF chunks after the 12-byte header. Each
 * chunk size is checked against the bytes left, the format fields are taken from "fmt ", and the
 * "data" bytes are kept as a span. Those bytes are copied out as little-endian samples only once
 * both chunks are found. `apply_gain` scales samples in place.
 */
#include "core/wav.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace vorn {
namespace {

// Little-endian, as RIFF stores its numbers.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool tag_is(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::expected<PcmSound, std::string> decode_wav(std::span<const std::uint8_t> wav) {
    // The 12-byte header is "RIFF", a size that is not read, and "WAVE".
    if (wav.size() < 12 || !tag_is(wav, 0, "RIFF") || !tag_is(wav, 8, "WAVE")) {
        return std::unexpected(std::string("not a RIFF/WAVE file"));
    }
    PcmSound sound;
    bool have_format = false;
    std::optional<std::span<const std::uint8_t>> data;
    std::size_t at = 12;
    // Each chunk needs 8 bytes for its tag and size; fewer trailing bytes end the walk.
    while (at + 8 <= wav.size()) {
        const std::uint32_t size = read_u32(wav, at + 4);
        const std::size_t body = at + 8;
        // Comparing against the bytes left, rather than adding size to body, cannot overflow; body
        // is within the file because the loop checks at + 8.
        if (size > wav.size() - body)
            return std::unexpected(std::string("chunk runs past the end of the file"));
        if (tag_is(wav, at, "fmt ")) {
            if (size < 16) return std::unexpected(std::string("format chunk too short"));
            // Format at 0, channels at 2, rate at 4, bits per sample at 14 of the chunk body.
            const std::uint16_t format = read_u16(wav, body);
            const std::uint16_t bits = read_u16(wav, body + 14);
            if (format != 1 || bits != 16) return std::unexpected(std::string("not 16-bit integer PCM"));
            sound.channels = read_u16(wav, body + 2);
            sound.sample_rate = read_u32(wav, body + 4);
            if (sound.channels == 0 || sound.sample_rate == 0)
                return std::unexpected(std::string("empty format"));
            have_format = true;
        } else if (tag_is(wav, at, "data")) {
            // A later "data" chunk replaces an earlier one; "data" may come before "fmt ".
            data = wav.subspan(body, size);
        }
        // E.g. a chunk of size 3 at 12 puts the next at 20 + 3 + 1 = 24.
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    if (!have_format) return std::unexpected(std::string("no format chunk"));
    if (!data) return std::unexpected(std::string("no data chunk"));
    // A trailing odd byte is dropped: 5 data bytes give 2 samples.
    sound.samples.resize(data->size() / 2);
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        // The unsigned value is read as signed: 0xFFFF gives -1.
        sound.samples[i] = static_cast<std::int16_t>(read_u16(*data, 2 * i));
    }
    return sound;
}

void apply_gain(std::span<std::int16_t> samples, double gain) {
    for (std::int16_t& sample : samples) {
        // E.g. 20000 with gain 2 gives 40000, held at 32767.
        const double scaled = std::round(sample * gain);
        sample = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }
}

}  // namespace vorn
