#include "platform/audio.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace vorn::platform {

void AudioOutput::StreamDeleter::operator()(pa_simple* stream) const {
    pa_simple_free(stream);
}

std::expected<AudioOutput, std::string> AudioOutput::open(std::uint32_t sample_rate, std::uint8_t channels) {
    const pa_sample_spec format{.format = PA_SAMPLE_S16LE, .rate = sample_rate, .channels = channels};
    int error = 0;
    pa_simple* handle = pa_simple_new(nullptr, "VORN", PA_STREAM_PLAYBACK, nullptr, "Notification", &format,
                                      nullptr, nullptr, &error);
    if (!handle) return std::unexpected(std::string(pa_strerror(error)));
    return AudioOutput(handle);
}

std::expected<void, std::string> AudioOutput::play(std::span<const std::int16_t> samples) {
    int error = 0;
    if (pa_simple_write(stream_.get(), samples.data(), samples.size_bytes(), &error) < 0 ||
        pa_simple_drain(stream_.get(), &error) < 0) {
        return std::unexpected(std::string(pa_strerror(error)));
    }
    return {};
}

}  // namespace vorn::platform
