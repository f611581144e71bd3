// An ntfy-compatible HTTP server for tests: publish, poll and the JSON stream of one or more topics, kept
// in memory, on 127.0.0.1 only, with knobs that make it misbehave in the ways a real server or network can.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ntfy_test {

// The kinds of request a status fault can be aimed at. `all` covers every ntfy request (never the /_test/
// control endpoints); a status set for a kind wins over the one set for `all`.
enum class RequestKind { stream, poll, publish, all };

struct LoggedRequest {
    std::string method;
    std::string target;                                        // path with query, exactly as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
    std::string body;                            // decoded from chunked framing if it was chunked
    std::chrono::system_clock::time_point time;  // when the whole request had arrived

    // The first value of the header `name` (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

struct StoredMessage {
    std::string id;          // 12 random ASCII letters and digits
    std::int64_t time{};     // Unix seconds
    std::int64_t expires{};  // time + the 12 h cache duration
    std::string topic;
    std::string message;  // the published body, byte for byte
};

struct Faults {
    std::optional<int> stream_status;   // answer every live-stream GET with this status
    std::optional<int> poll_status;     // answer every poll=1 GET with this status
    std::optional<int> publish_status;  // answer every POST/PUT with this status (nothing is stored)
    std::optional<int> all_status;      // fallback for every kind
    // End a stream's body (cleanly, with the last chunk) once this many lines went out on it; every event
    // line and every raw write counts as one.
    std::optional<std::size_t> close_after_lines;
    // Write each line as pieces of this many bytes, each its own HTTP chunk, flushed with a pause between
    // them; 0 writes each line whole.
    std::size_t chunk_bytes = 0;
    std::chrono::milliseconds chunk_pause{20};
    std::chrono::milliseconds delay{0};  // wait this long before answering any ntfy request
    // The charset parameter of a poll response's Content-Type; nullopt leaves the parameter out.
    std::optional<std::string> poll_charset = "utf-8";
};

class NtfyTestServer {
  public:
    static constexpr std::chrono::milliseconds default_keepalive{45'000};

    NtfyTestServer();
    ~NtfyTestServer();
    NtfyTestServer(const NtfyTestServer&) = delete;
    NtfyTestServer& operator=(const NtfyTestServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port) and gives the port chosen.
    std::expected<std::uint16_t, std::string> start(std::uint16_t port = 0);
    // Closes everything and joins every thread; the messages and the log stay readable.
    void stop();

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>"
    bool is_up() const;

    // Closes the listening socket and every open connection; come_back() listens again on the same port.
    void go_down();
    std::expected<void, std::string> come_back();
    // go_down() now (from a helper thread, so a request handler may call it) and come_back() after `down`.
    void go_down_for(std::chrono::milliseconds down);

    // Publishes as a POST would (through the same code), without going through HTTP. `time` overrides the
    // message time (Unix seconds) so tests can place messages before or after a since= point.
    StoredMessage publish(std::string_view topic, std::string body, std::optional<std::int64_t> time = {});
    std::vector<StoredMessage> messages(std::string_view topic) const;

    std::vector<LoggedRequest> requests() const;
    void clear_requests();
    // Also appends every request to `path` as one NDJSON line (the format of GET /_test/log).
    std::expected<void, std::string> set_log_file(const std::string& path);

    // Writes `bytes` as they are into every live stream of `topic` (line feeds are the caller's); gives
    // the number of streams it was queued to.
    std::size_t write_raw(std::string_view topic, std::string bytes);
    // Like write_raw of `then`, after `filler_bytes` bytes of 'x' that are made as they are written (in
    // HTTP chunks of 64 KiB, never held whole): one line as long as a broken server or a meddler may send.
    std::size_t write_long_line(std::string_view topic, std::uint64_t filler_bytes, std::string then);
    std::size_t subscriber_count(std::string_view topic) const;
    bool wait_for_subscribers(std::string_view topic, std::size_t count,
                              std::chrono::milliseconds timeout) const;
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

    Faults faults() const;
    void set_faults(Faults faults);
    void clear_faults();
    void set_status(RequestKind kind, std::optional<int> status);
    void set_close_after_lines(std::optional<std::size_t> lines);
    void set_chunk_bytes(std::size_t bytes);
    void set_delay(std::chrono::milliseconds delay);
    void set_poll_charset(std::optional<std::string> charset);

    std::chrono::milliseconds keepalive() const;
    void set_keepalive(std::chrono::milliseconds interval);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The message event as ntfy writes it, without the line feed:
// {"id":…,"time":…,"expires":…,"event":"message","topic":…,"message":…}
std::string message_event_json(const StoredMessage& message);
// One request as a JSON object (the line format of the request log); bytes that are not UTF-8 become U+FFFD.
std::string logged_request_json(const LoggedRequest& request);

}  // namespace ntfy_test
