#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "control.hpp"
#include "http_wire.hpp"
#include "json_text.hpp"
#include "ntfy_test_server.hpp"
#include "since.hpp"

namespace ntfy_test {
namespace {

using Clock = std::chrono::steady_clock;

// How long ntfy keeps a message in its cache by default; only used for the "expires" field.
constexpr std::int64_t cache_seconds = 12 * 60 * 60;

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ntfy's topic names: 1 to 64 ASCII letters, digits, '-' and '_'.
bool valid_topic(std::string_view topic) {
    if (topic.empty() || topic.size() > 64) return false;
    return std::all_of(topic.begin(), topic.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

std::string event_json(std::string_view id, std::int64_t time, std::string_view event,
                       std::string_view topic) {
    std::string out = "{\"id\":\"";
    out += id;
    out += "\",\"time\":" + std::to_string(time) + ",\"event\":\"";
    out += event;
    out += "\",\"topic\":";
    append_json_string(out, topic);
    out += '}';
    return out;
}

std::string error_body(int status) {
    std::string text(reason_phrase(status));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string out =
        "{\"code\":" + std::to_string(status * 100) + ",\"http\":" + std::to_string(status) + ",\"error\":";
    append_json_string(out, text);
    return out + "}\n";
}

bool send_error(int fd, int status, bool close_after) {
    const std::string body = error_body(status);
    std::vector<std::pair<std::string, std::string>> extra;
    if (close_after) extra.emplace_back("Connection", "close");
    return send_all(fd, response_head(status, "application/json", body.size(), extra) + body);
}

bool truthy(const std::optional<std::string>& value) {
    return value && (*value == "1" || *value == "true" || *value == "yes");
}

struct Subscriber {
    std::string topic;
    std::deque<std::string> queue;  // whole lines (with their line feed) or raw bytes, in order
    bool closing = false;
    std::condition_variable cv;
};

struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

}  // namespace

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
    void serve(Connection* connection);
    bool handle(int fd, HttpRequest& request);
    bool handle_publish(int fd, const HttpRequest& request, std::string_view topic);
    bool handle_subscribe(int fd, const HttpRequest& request, std::string_view topic, bool poll);
    bool write_line(int fd, std::string_view bytes);
    bool sleep_unless_down(std::chrono::milliseconds duration);
    void record(const HttpRequest& request);
    StoredMessage store(std::string_view topic, std::string body, std::optional<std::int64_t> time);
    std::string random_id();
    std::size_t live_subscribers(std::string_view topic) const;  // mu held
};

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    HttpRequest view;
    view.headers = headers;
    return view.header(name);
}

std::string message_event_json(const StoredMessage& m) {
    std::string out = "{\"id\":\"" + m.id + "\",\"time\":" + std::to_string(m.time) +
                      ",\"expires\":" + std::to_string(m.expires) + ",\"event\":\"message\",\"topic\":";
    append_json_string(out, m.topic);
    out += ",\"message\":";
    append_json_string(out, m.message);
    out += '}';
    return out;
}

std::string logged_request_json(const LoggedRequest& r) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count();
    std::string out = "{\"time\":" + std::to_string(ms) + ",\"method\":";
    append_json_string(out, r.method, true);
    out += ",\"target\":";
    append_json_string(out, r.target, true);
    // Header names in lower case; repeated headers joined with ", " as HTTP allows.
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& [key, value] : r.headers) {
        std::string name = key;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return p.first == name; });
        if (it == merged.end())
            merged.emplace_back(std::move(name), value);
        else
            it->second += ", " + value;
    }
    out += ",\"headers\":{";
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, merged[i].first, true);
        out += ':';
        append_json_string(out, merged[i].second, true);
    }
    out += "},\"body\":";
    append_json_string(out, r.body, true);
    out += '}';
    return out;
}

// ---- lifecycle ----

std::expected<void, std::string> NtfyTestServer::Impl::listen_on(std::uint16_t wanted) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(wanted);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        const std::string error =
            std::string("bind/listen on 127.0.0.1:") + std::to_string(wanted) + ": " + std::strerror(errno);
        ::close(fd);
        return std::unexpected(error);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0) {
        ::close(fd);
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }
    listen_fd = fd;
    {
        std::lock_guard lock(mu);
        port = ntohs(addr.sin_port);
        up = true;
    }
    changed.notify_all();
    acceptor = std::thread([this, fd, wake = wake_pipe[0]] { accept_loop(fd, wake); });
    return {};
}

void NtfyTestServer::Impl::go_down() {
    std::lock_guard life(lifecycle_mu);
    if (listen_fd < 0) return;
    {
        std::lock_guard lock(mu);
        up = false;
        ++generation;
        for (auto& c : connections)
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        for (auto& s : subscribers) {
            s->closing = true;
            s->cv.notify_all();
        }
    }
    changed.notify_all();
    (void)!::write(wake_pipe[1], "x", 1);
    acceptor.join();
    ::close(listen_fd);
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    listen_fd = wake_pipe[0] = wake_pipe[1] = -1;
    std::list<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(mu);
        closing.swap(connections);
    }
    for (auto& c : closing) c->thread.join();
}

void NtfyTestServer::Impl::accept_loop(int fd, int wake_fd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int one = 1;
        // Each write leaves at once, so chunks a test asks to be separate reach the peer separately.
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::list<std::unique_ptr<Connection>> finished;
        {
            std::lock_guard lock(mu);
            if (!up) {
                ::close(client);
                return;
            }
            for (auto it = connections.begin(); it != connections.end();) {
                if ((*it)->done) {
                    finished.push_back(std::move(*it));
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
            auto connection = std::make_unique<Connection>();
            connection->fd = client;
            Connection* raw = connection.get();
            connections.push_back(std::move(connection));
            raw->thread = std::thread([this, raw] { serve(raw); });
        }
        for (auto& c : finished) c->thread.join();
    }
}

// ---- one connection ----

void NtfyTestServer::Impl::serve(Connection* connection) {
    int fd;
    {
        // The thread may start before the creator has stored it; the lock orders the two.
        std::lock_guard lock(mu);
        fd = connection->fd;
    }
    RequestReader reader(fd);
    for (;;) {
        auto request = reader.read([fd](const HttpRequest& head) {
            const auto expect = head.header("Expect");
            if (expect && (*expect == "100-continue" || *expect == "100-Continue"))
                send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        });
        if (!request) {
            if (request.error().failure != ReadFailure::closed) send_error(fd, request.error().status, true);
            break;
        }
        if (!handle(fd, *request) || !request->keep_alive()) break;
    }
    {
        std::lock_guard lock(mu);
        connection->fd = -1;
    }
    ::close(fd);
    connection->done = true;
}

bool NtfyTestServer::Impl::handle(int fd, HttpRequest& request) {
    const std::string_view path = request.path();
    if (path.starts_with("/_test/")) {
        ControlReply reply = handle_control(owner, request);
        const bool sent =
            send_all(fd, response_head(reply.status, reply.content_type, reply.body.size()) + reply.body);
        if (reply.down_for) owner.go_down_for(*reply.down_for);
        return sent;
    }
    record(request);

    // Route: POST/PUT /<topic> publishes, GET /<topic>/json subscribes or polls.
    std::string_view topic = path.substr(1);
    bool subscribe = false;
    if (topic.ends_with("/json")) {
        topic.remove_suffix(5);
        subscribe = true;
    }
    const bool is_publish = !subscribe && (request.method == "POST" || request.method == "PUT");
    const bool is_subscribe = subscribe && request.method == "GET";
    const bool poll = is_subscribe && truthy(request.query_param("poll"));

    Faults f;
    {
        std::lock_guard lock(mu);
        f = faults;
    }
    if (f.delay.count() > 0 && !sleep_unless_down(f.delay)) return false;
    std::optional<int> status = is_publish     ? f.publish_status
                                : poll         ? f.poll_status
                                : is_subscribe ? f.stream_status
                                               : std::nullopt;
    if (!status) status = f.all_status;
    if (status) return send_error(fd, *status, false);

    if (!valid_topic(topic) || (!is_publish && !is_subscribe)) return send_error(fd, 404, false);
    if (is_publish) return handle_publish(fd, request, topic);
    return handle_subscribe(fd, request, topic, poll);
}

bool NtfyTestServer::Impl::handle_publish(int fd, const HttpRequest& request, std::string_view topic) {
    const StoredMessage message = store(topic, request.body, std::nullopt);
    const std::string body = message_event_json(message) + "\n";
    return send_all(fd, response_head(200, "application/json", body.size()) + body);
}

bool NtfyTestServer::Impl::handle_subscribe(int fd, const HttpRequest& request, std::string_view topic,
                                            bool poll) {
    const auto since = parse_since(request.query_param("since"), poll, unix_now());
    if (!since) return send_error(fd, 400, false);

    std::vector<StoredMessage> cached;
    std::shared_ptr<Subscriber> subscriber;
    std::optional<std::string> charset = "utf-8";
    {
        // Taking the cached messages and joining the live subscribers in one step: nothing published in
        // between is lost or sent twice.
        std::lock_guard lock(mu);
        if (auto it = topics.find(topic); it != topics.end()) cached = select_since(it->second, *since);
        if (poll) {
            charset = faults.poll_charset;
        } else {
            subscriber = std::make_shared<Subscriber>();
            subscriber->topic = topic;
            subscriber->closing = !up;
            subscribers.push_back(subscriber);
        }
    }
    changed.notify_all();

    const std::string content_type =
        "application/x-ndjson" + (charset ? "; charset=" + *charset : std::string{});
    if (poll) {
        if (!send_all(fd, response_head(200, content_type, std::nullopt))) return false;
        for (const auto& m : cached)
            if (!write_line(fd, message_event_json(m) + "\n")) return false;
        return send_all(fd, last_chunk);
    }

    std::size_t lines = 0;
    // Writes one line; false when the stream must end (write failed, or the line limit was reached).
    auto emit = [&](std::string_view bytes) {
        if (!write_line(fd, bytes)) return false;
        ++lines;
        std::optional<std::size_t> limit;
        {
            std::lock_guard lock(mu);
            limit = faults.close_after_lines;
        }
        if (limit && lines >= *limit) {
            send_all(fd, last_chunk);
            return false;
        }
        return true;
    };
    auto random_event = [&](std::string_view event) {
        std::string id;
        {
            std::lock_guard lock(mu);
            id = random_id();
        }
        return event_json(id, unix_now(), event, topic) + "\n";
    };

    bool alive = send_all(fd, response_head(200, content_type, std::nullopt)) && emit(random_event("open"));
    for (std::size_t i = 0; alive && i < cached.size(); ++i)
        alive = emit(message_event_json(cached[i]) + "\n");

    auto last_keepalive = Clock::now();
    while (alive) {
        std::deque<std::string> batch;
        bool keepalive_due = false;
        {
            std::unique_lock lock(mu);
            for (;;) {
                if (subscriber->closing) break;
                if (!subscriber->queue.empty()) {
                    batch.swap(subscriber->queue);
                    break;
                }
                // The interval is read anew on every wake-up, so a change reaches open streams.
                const auto deadline = last_keepalive + keepalive;
                if (Clock::now() >= deadline) {
                    keepalive_due = true;
                    break;
                }
                subscriber->cv.wait_until(lock, deadline);
            }
            if (subscriber->closing && batch.empty() && !keepalive_due) alive = false;
        }
        for (std::size_t i = 0; alive && i < batch.size(); ++i) alive = emit(batch[i]);
        if (alive && keepalive_due) {
            last_keepalive = Clock::now();
            alive = emit(random_event("keepalive"));
        }
    }
    {
        std::lock_guard lock(mu);
        std::erase(subscribers, subscriber);
    }
    changed.notify_all();
    return false;  // a stream never hands its connection to another request
}

bool NtfyTestServer::Impl::write_line(int fd, std::string_view bytes) {
    std::size_t piece;
    std::chrono::milliseconds pause;
    {
        std::lock_guard lock(mu);
        piece = faults.chunk_bytes;
        pause = faults.chunk_pause;
    }
    if (bytes.empty()) return true;  // an empty HTTP chunk would end the body
    if (piece == 0) return send_all(fd, http_chunk(bytes));
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (!send_all(fd, http_chunk(bytes.substr(at, piece)))) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

bool NtfyTestServer::Impl::sleep_unless_down(std::chrono::milliseconds duration) {
    std::unique_lock lock(mu);
    const std::uint64_t start = generation;
    changed.wait_for(lock, duration, [&] { return generation != start; });
    return generation == start;
}

void NtfyTestServer::Impl::record(const HttpRequest& request) {
    LoggedRequest entry{request.method, request.target, request.headers, request.body,
                        std::chrono::system_clock::now()};
    {
        std::lock_guard lock(mu);
        if (log_file.is_open()) log_file << logged_request_json(entry) << '\n' << std::flush;
        log.push_back(std::move(entry));
    }
    changed.notify_all();
}

StoredMessage NtfyTestServer::Impl::store(std::string_view topic, std::string body,
                                          std::optional<std::int64_t> time) {
    StoredMessage message;
    message.time = time.value_or(unix_now());
    message.expires = message.time + cache_seconds;
    message.topic = topic;
    // ntfy stands in this text for an empty body.
    message.message = body.empty() ? std::string("triggered") : std::move(body);
    {
        std::lock_guard lock(mu);
        message.id = random_id();
        auto& list = topics[std::string(topic)];
        // Kept in time order (insertion order within one second), the order ntfy answers in.
        const auto at = std::upper_bound(list.begin(), list.end(), message.time,
                                         [](std::int64_t t, const StoredMessage& m) { return t < m.time; });
        list.insert(at, message);
        const std::string line = message_event_json(message) + "\n";
        for (auto& s : subscribers) {
            if (s->topic != topic) continue;
            s->queue.push_back(line);
            s->cv.notify_all();
        }
    }
    return message;
}

std::string NtfyTestServer::Impl::random_id() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string id(12, ' ');
    for (auto& c : id) c = alphabet[pick(rng)];
    return id;
}

std::size_t NtfyTestServer::Impl::live_subscribers(std::string_view topic) const {
    return static_cast<std::size_t>(std::count_if(subscribers.begin(), subscribers.end(), [&](const auto& s) {
        return s->topic == topic && !s->closing;
    }));
}

// ---- public face ----

NtfyTestServer::NtfyTestServer() : impl_(std::make_unique<Impl>(*this)) {}

NtfyTestServer::~NtfyTestServer() {
    stop();
}

std::expected<std::uint16_t, std::string> NtfyTestServer::start(std::uint16_t port) {
    {
        std::lock_guard life(impl_->lifecycle_mu);
        if (impl_->listen_fd >= 0) return std::unexpected(std::string("already listening"));
        if (auto listening = impl_->listen_on(port); !listening) return std::unexpected(listening.error());
    }
    return this->port();
}

void NtfyTestServer::stop() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    {
        std::lock_guard worker(impl_->worker_mu);
        if (impl_->down_worker.joinable()) impl_->down_worker.join();
    }
    impl_->go_down();
    std::lock_guard lock(impl_->mu);
    impl_->stopping = false;
}

std::uint16_t NtfyTestServer::port() const {
    std::lock_guard lock(impl_->mu);
    return impl_->port;
}

std::string NtfyTestServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

bool NtfyTestServer::is_up() const {
    std::lock_guard lock(impl_->mu);
    return impl_->up;
}

void NtfyTestServer::go_down() {
    impl_->go_down();
}

std::expected<void, std::string> NtfyTestServer::come_back() {
    std::lock_guard life(impl_->lifecycle_mu);
    if (impl_->listen_fd >= 0) return {};
    return impl_->listen_on(port());
}

void NtfyTestServer::go_down_for(std::chrono::milliseconds down) {
    std::lock_guard worker(impl_->worker_mu);
    {
        std::lock_guard lock(impl_->mu);
        impl_->down_until = Clock::now() + down;
        if (impl_->worker_running) return;  // the running worker picks up the new time
        impl_->worker_running = true;
    }
    if (impl_->down_worker.joinable()) impl_->down_worker.join();
    impl_->down_worker = std::thread([this] {
        impl_->go_down();
        std::unique_lock lock(impl_->mu);
        while (!impl_->stopping && Clock::now() < impl_->down_until)
            impl_->changed.wait_until(lock, impl_->down_until);
        const bool back = !impl_->stopping;
        impl_->worker_running = false;
        lock.unlock();
        if (back) (void)come_back();
    });
}

StoredMessage NtfyTestServer::publish(std::string_view topic, std::string body,
                                      std::optional<std::int64_t> time) {
    return impl_->store(topic, std::move(body), time);
}

std::vector<StoredMessage> NtfyTestServer::messages(std::string_view topic) const {
    std::lock_guard lock(impl_->mu);
    const auto it = impl_->topics.find(topic);
    return it == impl_->topics.end() ? std::vector<StoredMessage>{} : it->second;
}

std::vector<LoggedRequest> NtfyTestServer::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

void NtfyTestServer::clear_requests() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
}

std::expected<void, std::string> NtfyTestServer::set_log_file(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    std::lock_guard lock(impl_->mu);
    impl_->log_file = std::move(file);
    return {};
}

std::size_t NtfyTestServer::write_raw(std::string_view topic, std::string bytes) {
    std::lock_guard lock(impl_->mu);
    std::size_t count = 0;
    for (auto& s : impl_->subscribers) {
        if (s->topic != topic || s->closing) continue;
        s->queue.push_back(bytes);
        s->cv.notify_all();
        ++count;
    }
    return count;
}

std::size_t NtfyTestServer::subscriber_count(std::string_view topic) const {
    std::lock_guard lock(impl_->mu);
    return impl_->live_subscribers(topic);
}

bool NtfyTestServer::wait_for_subscribers(std::string_view topic, std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->live_subscribers(topic) >= count; });
}

bool NtfyTestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

Faults NtfyTestServer::faults() const {
    std::lock_guard lock(impl_->mu);
    return impl_->faults;
}

void NtfyTestServer::set_faults(Faults faults) {
    std::lock_guard lock(impl_->mu);
    impl_->faults = std::move(faults);
}

void NtfyTestServer::clear_faults() {
    set_faults(Faults{});
}

void NtfyTestServer::set_status(RequestKind kind, std::optional<int> status) {
    std::lock_guard lock(impl_->mu);
    auto& f = impl_->faults;
    (kind == RequestKind::stream    ? f.stream_status
     : kind == RequestKind::poll    ? f.poll_status
     : kind == RequestKind::publish ? f.publish_status
                                    : f.all_status) = status;
}

void NtfyTestServer::set_close_after_lines(std::optional<std::size_t> lines) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.close_after_lines = lines;
}

void NtfyTestServer::set_chunk_bytes(std::size_t bytes) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.chunk_bytes = bytes;
}

void NtfyTestServer::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.delay = delay;
}

void NtfyTestServer::set_poll_charset(std::optional<std::string> charset) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.poll_charset = std::move(charset);
}

std::chrono::milliseconds NtfyTestServer::keepalive() const {
    std::lock_guard lock(impl_->mu);
    return impl_->keepalive;
}

void NtfyTestServer::set_keepalive(std::chrono::milliseconds interval) {
    std::lock_guard lock(impl_->mu);
    impl_->keepalive = std::max(interval, std::chrono::milliseconds(1));
    for (auto& s : impl_->subscribers) s->cv.notify_all();
}

}  // namespace ntfy_test
