#include "platform/audio.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <vector>

namespace vorn::platform {
namespace {

constexpr const char* CLIENT_NAME = "VORN";

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextEnd {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

// The names of the sound server's outputs (sinks) in the order it lists them, asked on a loop of our own and
// waited for; empty when the server cannot be asked or has no output. The server names a default output
// whenever it has any, so an empty list is also the case of no default output.
std::vector<std::string> listed_outputs() {
    std::vector<std::string> names;
    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) return names;
    const std::unique_ptr<pa_context, ContextEnd> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), CLIENT_NAME));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return names;
    const auto step = [&loop] { return pa_mainloop_iterate(loop.get(), 1, nullptr) >= 0; };
    for (pa_context_state_t state; (state = pa_context_get_state(context.get())) != PA_CONTEXT_READY;) {
        if (!PA_CONTEXT_IS_GOOD(state) || !step()) return names;
    }
    const auto on_sink = [](pa_context*, const pa_sink_info* sink, int end, void* data) {
        if (end == 0 && sink != nullptr && sink->name != nullptr) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(sink->name);
        }
    };
    // A connection lost on the way cancels the operation, which ends the wait.
    const std::unique_ptr<pa_operation, OperationUnref> listing(
        pa_context_get_sink_info_list(context.get(), on_sink, &names));
    while (listing && pa_operation_get_state(listing.get()) == PA_OPERATION_RUNNING && step()) {
    }
    return names;
}

}  // namespace

void AudioOutput::StreamDeleter::operator()(pa_simple* stream) const {
    pa_simple_free(stream);
}

std::expected<AudioOutput, std::string> AudioOutput::open(std::uint32_t sample_rate, std::uint8_t channels) {
    const pa_sample_spec format{.format = PA_SAMPLE_S16LE, .rate = sample_rate, .channels = channels};
    // `sink` null: the default output (the client's PULSE_SINK, else the server's default).
    const auto open_on = [&format](const char* sink, int* error) {
        return pa_simple_new(nullptr, CLIENT_NAME, PA_STREAM_PLAYBACK, sink, "Notification", &format, nullptr,
                             nullptr, error);
    };
    int error = 0;
    if (pa_simple* stream = open_on(nullptr, &error)) return AudioOutput(stream);
    // A default output that does not open (gone, or refusing the stream): the outputs are tried one by one
    // in the order the server lists them, and the first that opens plays the sound.
    for (const std::string& sink : listed_outputs()) {
        if (pa_simple* stream = open_on(sink.c_str(), nullptr)) return AudioOutput(stream);
    }
    return std::unexpected(std::string(pa_strerror(error)));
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
