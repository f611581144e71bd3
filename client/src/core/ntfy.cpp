#include "core/ntfy.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/dispatch.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "model/utf8.hpp"
#include "platform/diagnostics.hpp"

namespace vorn {
namespace {

HttpRequest ndjson_get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/x-ndjson"}};
    return request;
}

// Lets a stop interrupt a connection that is waiting on the server; the program never stops.
std::function<bool()> keep_going_of(const ListenerOptions& options) {
    if (!options.stop.stop_possible()) return {};
    return [stop = options.stop] { return !stop.stop_requested(); };
}

std::uint64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 has no start time to give; asking from the epoch then replays the cache.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// The wait between connections; a stop cuts it short.
void wait_before_reconnecting(const ListenerOptions& options) {
    std::mutex mutex;
    std::condition_variable_any never_notified;
    std::unique_lock lock(mutex);
    never_notified.wait_for(lock, options.stop, options.reconnect_delay, [] { return false; });
}

std::string mebibytes(std::size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// A line of a body as text: decoded as UTF-8 (invalid sequences as U+FFFD) and trimmed, then handed to
// `on_line` unless nothing is left. False, and nothing handed on, when the decoding took it past the bound.
template <class OnLine>
bool take_body_line(std::string_view raw, OnLine&& on_line) {
    const std::string decoded = utf8_lossy(raw);
    if (decoded.size() > max_line_bytes) return false;  // bytes that are not UTF-8 grow threefold as U+FFFD
    const std::string_view line = trim_white_space(decoded);
    if (!line.empty()) on_line(line);
    return true;
}

void report_long_live_line() {
    print_line("Skipping a line of the live stream longer than " + mebibytes(max_line_bytes) +
               "; the stream goes on after it");
}

}  // namespace

CacheScan poll_cache(const std::string& cache_url, const VornConfig& config, const ListenerOptions& options) {
    CacheScan scan(config);
    std::optional<BodyDecoder> decoder;
    LineBuffer lines(max_line_bytes);
    std::size_t long_lines = 0;
    const auto take = [&](std::string_view raw) {
        if (!take_body_line(raw, [&](std::string_view line) { scan.take_line(line); })) ++long_lines;
    };
    const auto take_text = [&](std::string_view text) { lines.feed(text, take, [&] { ++long_lines; }); };
    std::string refusal;
    bool head_arrived = false;
    const HttpHandlers handlers{
        .on_head =
            [&](const HttpHead& head) {
                head_arrived = true;
                if (is_success(head.status)) {
                    decoder.emplace(head.content_type);
                    return true;
                }
                refusal = "Cache poll returned " + status_text(head.status);
                return false;
            },
        .on_chunk =
            [&](std::string_view chunk) {
                take_text(decoder->feed(chunk));
                return true;
            },
        .keep_going = keep_going_of(options),
    };
    auto head = http_exchange(ndjson_get(cache_url), handlers);
    if (!head) {
        // Only a poll that got no head is reported; a body that breaks off is not.
        if (!head_arrived) print_line("Cache poll failed: " + head.error());
        return CacheScan(config);
    }
    if (!refusal.empty()) {
        print_line(refusal);
        return CacheScan(config);
    }
    if (!decoder) decoder.emplace(head->content_type);  // a response without a head line of its own
    take_text(decoder->finish());
    lines.finish(take);
    if (long_lines > 0) {
        print_line("Skipped " + std::to_string(long_lines) + " cached line(s) longer than " +
                   mebibytes(max_line_bytes));
    }
    return scan;
}

void dispatch_stream_line(shell::App& app, SubscriptionMemory& memory, const VornConfig& config,
                          std::string_view raw, const ChimeStarter& chime) {
    if (!take_body_line(raw,
                        [&](std::string_view line) { dispatch_line(app, memory, config, line, chime); })) {
        report_long_live_line();
    }
}

std::expected<void, std::string> read_live_stream(shell::App& app, SubscriptionMemory& memory,
                                                  const VornConfig& config, const std::string& live_url,
                                                  const ListenerOptions& options) {
    LineBuffer buffer(max_line_bytes);
    long refused_status = 0;
    const HttpHandlers handlers{
        .on_head =
            [&](const HttpHead& head) {
                if (is_success(head.status)) {
                    // Counted here, not from the server's own "open" line: what the replay of this
                    // connection brings again is told apart from what came on earlier ones.
                    memory.delivered.stream_opened();
                    return true;
                }
                refused_status = head.status;
                return false;
            },
        .on_chunk =
            [&](std::string_view chunk) {
                buffer.feed(
                    chunk,
                    [&](std::string_view raw) {
                        dispatch_stream_line(app, memory, config, raw, options.chime);
                    },
                    report_long_live_line);
                return true;
            },
        .keep_going = keep_going_of(options),
    };
    auto head = http_exchange(ndjson_get(live_url), handlers);
    if (!head) return std::unexpected(head.error());
    if (refused_status != 0) return std::unexpected("ntfy returned " + status_text(refused_status));
    return {};
}

void run_ntfy_listener(std::shared_ptr<shell::App> app) {
    run_ntfy_listener(std::move(app), ListenerOptions{});
}

void run_ntfy_listener(std::shared_ptr<shell::App> app, const ListenerOptions& options) {
    auto loaded = load_config();
    if (!loaded) {
        print_line("VORN config error: " + loaded.error());
        return;
    }
    const VornConfig config = std::move(*loaded);
    const std::string topic = topic_url(config);
    const std::uint64_t start_time = unix_seconds_now();

    print_line("Fetching cached messages to find pending questions...");
    CacheScan cache = poll_cache(topic + "/json?since=all&poll=1", config, options);
    print_line("Found " + std::to_string(cache.answered_count()) + " answered questions in cache");
    // Lives as long as the task. The pending questions are handed to the dialogs, which open them on a
    // thread of their own: the live stream opens without waiting for them.
    SubscriptionMemory memory(*app, options.dialog_show_wait);
    cache.show_pending(memory.dialogs, options.chime);

    // Formed once: every reconnection asks again for everything since the task started.
    const std::string live_url = topic + "/json?since=" + std::to_string(start_time);
    print_line("Subscribing to live ntfy messages: " + live_url);
    while (!options.stop.stop_requested()) {
        auto ended = read_live_stream(*app, memory, config, live_url, options);
        if (options.stop.stop_requested()) break;
        if (ended) {
            print_line("ntfy stream ended, reconnecting in 5s...");
        } else {
            print_line("ntfy error: " + ended.error() + ", reconnecting in 5s...");
        }
        wait_before_reconnecting(options);
    }
}

}  // namespace vorn
