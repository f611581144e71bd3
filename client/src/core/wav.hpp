// Reading of a PCM WAV file held in memory (the chime's own format: integer PCM, 16 bits).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vorn {

struct PcmSound {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved when there are several channels
};

// The "fmt " and "data" chunks of a RIFF/WAVE file; other chunks are passed over. Only 16-bit integer PCM
// is accepted.
std::expected<PcmSound, std::string> decode_wav(std::span<const std::uint8_t> wav);

// Each sample times `gain`, rounded and held within the 16-bit range.
void apply_gain(std::span<std::int16_t> samples, double gain);

}  // namespace vorn
