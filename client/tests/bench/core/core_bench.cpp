#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/delivered.hpp"
#include "core/ntfy.hpp"
#include "core/publish.hpp"
#include "core/text.hpp"
#include "model/json/writer.hpp"
#include "ntfy_test_server.hpp"
#include "shell/headless/headless.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using shell::headless::HeadlessApp;

const VornConfig quiet_config{.topicId = "bench",
                              .ntfyUrl = "http://127.0.0.1:1",
                              .deviceName = "bench",
                              .soundEnabled = false,
                              .encryptionKey = {}};

std::string message_event(const std::string& message) {
    std::string line = R"({"id":"AbCdEfGhIjKl","time":1700000000,"expires":1700043200,"event":"message",)"
                       R"("topic":"bench","message":)";
    json::write_string(line, message);
    return line + "}";
}

// Lines that reach the dispatch and match no kind: keep-alives, texts that are no JSON, messages of an
// unknown type, and a question that lacks a required key.
std::string unmatched_lines(std::size_t count) {
    const std::vector<std::string> kinds = {
        R"({"id":"AbCdEfGhIjKl","time":1700000000,"event":"keepalive","topic":"bench"})",
        message_event("Build finished in 42 s on runner 7"),
        message_event(R"({"type":"status","messageId":"s-1","timestamp":1700000000000,"text":"idle"})"),
        message_event(R"({"type":"question","messageId":"q-1","timestamp":1700000000000,"repo":null,)"
                      R"("context":"c","question":"q","options":[],"allowMultiple":false})"),
    };
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += kinds[i % kinds.size()] + "\n";
    return text;
}

// The whole per-line path of a live connection: line buffer, UTF-8 decoding, trimming, dispatch.
void BM_DispatchUnmatchedStreamLines(benchmark::State& state) {
    auto app = HeadlessApp::create();
    const std::size_t lines_per_chunk = 1000;
    const std::string chunk = unmatched_lines(lines_per_chunk);
    SubscriptionMemory memory(*app);
    const ChimeStarter no_chime = [] {};
    for (auto _ : state) {
        LineBuffer buffer;
        buffer.feed(chunk, [&](std::string_view raw) {
            dispatch_stream_line(*app, memory, quiet_config, raw, no_chime);
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines_per_chunk));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_DispatchUnmatchedStreamLines)->Unit(benchmark::kMillisecond);

// Standard error to /dev/null while a benchmark prints a line per message.
class Silenced {
  public:
    Silenced() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~Silenced() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

// A throwaway HOME, the in-process test server, the headless shell and the subscription task.
struct LiveClient {
    LiveClient() {
        char pattern[] = "/tmp/vorn-core-bench-XXXXXX";
        home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        server.start();
        std::filesystem::create_directories(home + "/.vorn");
        config = quiet_config;
        config.ntfyUrl = server.base_url();
        std::ofstream(home + "/.vorn/config.json")
            << R"({"topicId":"bench","ntfyUrl":")" << config.ntfyUrl
            << R"(","deviceName":"bench","soundEnabled":false,"encryptionKey":null})";
        listener = std::jthread([this](std::stop_token stop) {
            // Headless pages never show their windows: no dialog waits for the one before.
            run_ntfy_listener(
                app, ListenerOptions{
                         .reconnect_delay = 100ms, .stop = stop, .chime = [] {}, .dialog_show_wait = 0ms});
        });
        server.wait_for_subscribers("bench", 1, 10s);
    }
    ~LiveClient() {
        listener.request_stop();
        listener.join();
        server.stop();
        std::filesystem::remove_all(home);
    }

    std::string home;
    ntfy_test::NtfyTestServer server;
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    VornConfig config;
    std::jthread listener;
};

std::string question_json(std::size_t n) {
    char id[64];
    std::snprintf(id, sizeof id, "%08zx-bench", n);
    return R"({"type":"question","messageId":")" + std::string(id) +
           R"(","timestamp":1700000000000,"repo":{"name":"vorn","branch":"main"},"context":"Context **text**",)"
           R"("question":"Proceed with the release?","options":[{"label":"Yes","value":"yes"},)"
           R"({"label":"No","value":"no","description":"Stop here"}],"allowMultiple":false,"allowOther":true})";
}

// From the POST of a question to the test server until the headless shell has built its window.
void BM_QuestionPostToWindow(benchmark::State& state) {
    Silenced quiet;
    LiveClient client;
    std::vector<double> millis;
    std::size_t n = 0;
    for (auto _ : state) {
        const std::size_t built = client.app->built().size();
        const auto start = std::chrono::steady_clock::now();
        if (!publish_to_topic(client.config, question_json(n++), false))
            state.SkipWithError("publish failed");
        if (!client.app->wait_until([&](HeadlessApp& a) { return a.built().size() > built; }, 5s)) {
            state.SkipWithError("no window");
        }
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["median_ms"] = millis[millis.size() / 2];
        state.counters["p95_ms"] = millis[millis.size() * 95 / 100];
        state.counters["max_ms"] = millis.back();
    }
}
BENCHMARK(BM_QuestionPostToWindow)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory while 100,000 lines stream through one live connection.
void BM_ResidentMemoryAcrossStreamedLines(benchmark::State& state) {
    Silenced quiet;
    for (auto _ : state) {
        LiveClient client;
        const std::string batch = unmatched_lines(1000);
        std::vector<long> samples;
        for (std::size_t round = 1; round <= 100; ++round) {
            client.server.write_raw("bench", batch);
            // A notification after each batch marks the point the client has read up to.
            client.server.write_raw(
                "bench", message_event(R"({"type":"notification","messageId":"m)" + std::to_string(round) +
                                       R"(","timestamp":1,"title":"t","body":"b"})") +
                             "\n");
            const std::size_t events_expected = round - 1;
            client.app->wait_until([&](HeadlessApp& a) { return a.events().size() >= events_expected; }, 30s);
            if (round == 10 || round == 50 || round == 100) samples.push_back(resident_kib());
        }
        state.counters["rss_kib_after_10k"] = static_cast<double>(samples[0]);
        state.counters["rss_kib_after_50k"] = static_cast<double>(samples[1]);
        state.counters["rss_kib_after_100k"] = static_cast<double>(samples[2]);
    }
}
BENCHMARK(BM_ResidentMemoryAcrossStreamedLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the memory of delivered notifications takes after N deliveries, each with a server event id of 12
// characters and a messageId in the form of a UUID: its tables' bytes, the entries they hold, and the time of
// a step.
void BM_RememberedPublications(benchmark::State& state) {
    const auto delivered_count = static_cast<std::size_t>(state.range(0));
    std::size_t bytes = 0;
    std::size_t remembered = 0;
    for (auto _ : state) {
        DeliveredNotifications delivered;
        for (std::size_t i = 0; i < delivered_count; ++i) {
            const std::string number = std::to_string(i);
            const std::string event = std::string(12 - number.size(), 'E') + number;
            const std::string message =
                "3f2a9c1e-0000-4000-8000-" + std::string(12 - number.size(), '0') + number;
            delivered.see(event, message, 1700000000, 1);
        }
        bytes = delivered.memory_bytes();
        remembered = delivered.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["remembered"] = static_cast<double>(remembered);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * delivered_count));
}
BENCHMARK(BM_RememberedPublications)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
