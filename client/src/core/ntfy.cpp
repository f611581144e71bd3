#include "core/ntfy.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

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

void report_long_live_line() {
    print_line("Skipping a line of the live stream longer than " + mebibytes(max_line_bytes) +
               "; the stream goes on after it");
}

}  // namespace

std::string fetch_cached_messages(const std::string& cache_url, const ListenerOptions& options) {
    std::string body;
    std::string failure;
    bool head_arrived = false;
    bool too_long = false;
    const HttpHandlers handlers{
        .on_head =
            [&](const HttpHead& head) {
                head_arrived = true;
                if (is_success(head.status)) return true;
                failure = "Cache poll returned " + status_text(head.status);
                return false;
            },
        .on_chunk =
            [&](std::string_view chunk) {
                too_long = chunk.size() > max_cache_body_bytes - body.size();
                if (!too_long) body.append(chunk);
                return !too_long;
            },
        .keep_going = keep_going_of(options),
    };
    auto head = http_exchange(ndjson_get(cache_url), handlers);
    if (too_long) {
        print_line("Cache poll body longer than " + mebibytes(max_cache_body_bytes) +
                   ": the cached messages are not used");
        return {};
    }
    if (!head) {
        // Only a poll that got no head is reported; a body that breaks off is not.
        if (!head_arrived) print_line("Cache poll failed: " + head.error());
        return {};
    }
    if (!failure.empty()) {
        print_line(failure);
        return {};
    }
    std::string cached = decode_body(body, head->content_type);
    if (const std::size_t dropped = drop_long_lines(cached, max_line_bytes); dropped > 0) {
        print_line("Skipped " + std::to_string(dropped) + " cached line(s) longer than " +
                   mebibytes(max_line_bytes));
    }
    return cached;
}

void dispatch_stream_line(shell::App& app, DialogLabels& dialogs, const VornConfig& config,
                          std::string_view raw, const ChimeStarter& chime) {
    const std::string decoded = utf8_lossy(raw);
    if (decoded.size() > max_line_bytes) {  // bytes that are not UTF-8 grow threefold as U+FFFD
        report_long_live_line();
        return;
    }
    const std::string_view line = trim_white_space(decoded);
    if (!line.empty()) dispatch_line(app, dialogs, config, line, chime);
}

std::expected<void, std::string> read_live_stream(shell::App& app, DialogLabels& dialogs,
                                                  const VornConfig& config, const std::string& live_url,
                                                  const ListenerOptions& options) {
    LineBuffer buffer(max_line_bytes);
    long refused_status = 0;
    const HttpHandlers handlers{
        .on_head =
            [&](const HttpHead& head) {
                if (is_success(head.status)) return true;
                refused_status = head.status;
                return false;
            },
        .on_chunk =
            [&](std::string_view chunk) {
                buffer.feed(
                    chunk,
                    [&](std::string_view raw) {
                        dispatch_stream_line(app, dialogs, config, raw, options.chime);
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
    const std::string cached = fetch_cached_messages(topic + "/json?since=all&poll=1", options);
    const AnsweredSet answered = collect_answered_ids(cached, config);
    print_line("Found " + std::to_string(answered.size()) + " answered questions in cache");
    DialogLabels dialogs;  // lives as long as the task, which alone opens and closes dialogs
    show_pending_questions(*app, dialogs, config, cached, answered, options.chime);

    // Formed once: every reconnection asks again for everything since the task started.
    const std::string live_url = topic + "/json?since=" + std::to_string(start_time);
    print_line("Subscribing to live ntfy messages: " + live_url);
    while (!options.stop.stop_requested()) {
        auto ended = read_live_stream(*app, dialogs, config, live_url, options);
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
