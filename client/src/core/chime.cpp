#include "core/chime.hpp"

#include <system_error>
#include <thread>

#include "platform/diagnostics.hpp"
#include "core/notification_sound.hpp"
#include "core/wav.hpp"
#include "platform/audio.hpp"
#include "platform/remote_session.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t output_rate = 44100;
constexpr std::uint8_t output_channels = 1;
constexpr double local_gain = 0.4;
constexpr double remote_gain = 0.25;

}  // namespace

void play_notification_sound() {
    // Asked before any audio is touched; it only sets the volume.
    const bool remote = platform::is_remote_session();
    auto output = platform::AudioOutput::open(output_rate, output_channels);
    if (!output) {
        print_line("Failed to open audio output");
        return;
    }
    auto sound = decode_wav(NOTIFICATION_SOUND);
    if (!sound || sound->sample_rate != output_rate || sound->channels != output_channels) {
        print_line("Failed to decode notification sound");
        return;
    }
    apply_gain(sound->samples, remote ? remote_gain : local_gain);
    // The simple stream is the sink: opening it is one step with the output, so a stream that refuses the
    // sound is where the sink fails.
    if (!output->play(sound->samples)) print_line("Failed to create audio sink");
}

void start_chime() {
    try {
        std::thread(play_notification_sound).detach();
    } catch (const std::system_error&) {
        // No thread for the chime: it is skipped, and the caller goes on unharmed.
    }
}

}  // namespace vorn
