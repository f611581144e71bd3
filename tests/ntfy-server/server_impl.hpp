// The inside of NtfyTestServer, shared by the files that implement it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "http_wire.hpp"
#include "ntfy_test_server.hpp"

namespace ntfy_test {

using Clock = std::chrono::steady_clock;

// One write into a stream: `filler` bytes of 'x', made as they go out, then `bytes` as they are.
struct Outgoing {
    std::string bytes;
    std::uint64_t filler = 0;
};

struct Subscriber {
    std::string topic;
    std::deque<Outgoing> queue;  // whole lines (with their line feed) or raw bytes, in order
    bool closing = false;
    std::condition_variable cv;
};

struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

struct NtfyTestServer::Impl {
    explicit Impl(NtfyTestServer& owner) : owner(owner), rng(std::random_device{}()) {}

    NtfyTestServer& owner;

    // Everything below is guarded by `mu` unless said otherwise.
    mutable std::mutex mu;
    mutable std::condition_variable changed;  // log, subscribers, up/down, generation
    std::map<std::string, std::vector<StoredMessage>, std::less<>> topics;
    std::vector<LoggedRequest> log;
    std::ofstream log_file;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    Faults faults;
    std::chrono::milliseconds keepalive = default_keepalive;
    std::uint16_t port = 0;
    bool up = false;
    bool stopping = false;
    std::uint64_t generation = 0;  // bumped by go_down; ends the waits of the connections it closed
    std::list<std::unique_ptr<Connection>> connections;
    std::mt19937_64 rng;
    Clock::time_point down_until{};
    bool worker_running = false;

    // Serialises start, stop, go_down and come_back.
    std::mutex lifecycle_mu;
    int listen_fd = -1;           // lifecycle_mu
    int wake_pipe[2] = {-1, -1};  // lifecycle_mu
    std::thread acceptor;         // lifecycle_mu
    std::mutex worker_mu;
    std::thread down_worker;  // worker_mu

    std::expected<void, std::string> listen_on(std::uint16_t wanted);
    void go_down();
    void accept_loop(int fd, int wake_fd);
    void serve(Connection* connection, int fd);
    bool handle(int fd, HttpRequest& request);
    bool handle_publish(int fd, const HttpRequest& request, std::string_view topic);
    bool handle_subscribe(int fd, const HttpRequest& request, std::string_view topic, bool poll);
    bool write_line(int fd, std::string_view bytes);
    bool write_filler(int fd, std::uint64_t bytes);
    std::size_t queue_to_streams(std::string_view topic, const Outgoing& out);  // mu held
    bool sleep_unless_down(std::chrono::milliseconds duration);
    void record(const HttpRequest& request);
    StoredMessage store(std::string_view topic, std::string body, std::optional<std::int64_t> time);
    std::string random_id();
    std::size_t live_subscribers(std::string_view topic) const;  // mu held
};

std::int64_t unix_now();
// The open and keepalive events: {"id":…,"time":…,"event":…,"topic":…}
std::string event_json(std::string_view id, std::int64_t time, std::string_view event,
                       std::string_view topic);
// An error answer in ntfy's JSON shape; `close_after` adds "Connection: close".
bool send_error(int fd, int status, bool close_after);

}  // namespace ntfy_test
