// Playback of 16-bit PCM on the default audio output, or on the first listed output that opens when the
// default does not (PulseAudio, which also fronts PipeWire).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

struct pa_simple;

namespace vorn::platform {

// One playback stream, opened for one sound and freed with this object.
class AudioOutput {
  public:
    // Connects to the sound server and opens a playback stream of signed 16-bit little-endian samples on the
    // default output; when that does not open, on the first of the server's outputs, in its order, that
    // does. Fails with the default output's error when none opens.
    static std::expected<AudioOutput, std::string> open(std::uint32_t sample_rate, std::uint8_t channels);

    // Writes the samples and blocks until the server has played them all.
    std::expected<void, std::string> play(std::span<const std::int16_t> samples);

  private:
    struct StreamDeleter {
        void operator()(pa_simple* stream) const;
    };
    explicit AudioOutput(pa_simple* stream) : stream_(stream) {}
    std::unique_ptr<pa_simple, StreamDeleter> stream_;
};

}  // namespace vorn::platform
