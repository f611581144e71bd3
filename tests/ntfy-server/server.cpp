// The server's life (listen, go down, come back), its connections, routing and publishing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "control.hpp"
#include "json_text.hpp"
#include "server_impl.hpp"

namespace ntfy_test {
namespace {

// How long ntfy keeps a message in its cache by default; only used for the "expires" field.
constexpr std::int64_t cache_seconds = 12 * 60 * 60;

// ntfy's topic names: 1 to 64 ASCII letters, digits, '-' and '_'.
bool valid_topic(std::string_view topic) {
    // Checks the topic after the leading '/' and any "/json" suffix are cut off, so "/a/b/json"
    // yields "a/b" and fails on the '/', and "/" yields an empty topic; both end in a 404 from
    // handle. A 65-character name fails on length alone.
    if (topic.empty() || topic.size() > 64) return false;
    return std::all_of(topic.begin(), topic.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

// Builds ntfy's error body from the lowercased reason_phrase text, with "code" set to the status
// times 100. For example, 404 gives {"code":40400,"http":404,"error":…}. Always ends in a line
// feed, which is counted in the Content-Length that send_error sends.
std::string error_body(int status) {
    std::string text(reason_phrase(status));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string out =
        "{\"code\":" + std::to_string(status * 100) + ",\"http\":" + std::to_string(status) + ",\"error\":";
    append_json_string(out, text);
    return out + "}\n";
}

// Only the exact strings "1", "true" and "yes" count. "TRUE", "on" or an absent parameter all give
// false, which makes the request a live stream rather than a poll.
bool truthy(const std::optional<std::string>& value) {
    return value && (*value == "1" || *value == "true" || *value == "yes");
}

}  // namespace

// Whole seconds since the epoch; the fraction is truncated.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only `topic` goes through append_json_string; `id` and `event` are written between quotes as
// given.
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

// With `close_after`, a Connection: close header is added. The result is send_all's, so a failed
// write makes handle return false, and serve then drops the connection.
bool send_error(int fd, int status, bool close_after) {
    const std::string body = error_body(status);
    std::vector<std::pair<std::string, std::string>> extra;
    if (close_after) extra.emplace_back("Connection", "close");
    return send_all(fd, response_head(status, "application/json", body.size(), extra) + body);
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    return find_header(headers, name);
}

// The id is written unescaped; random_id only draws letters and digits. The message is escaped
// without replace_invalid, so a body that is not UTF-8 reaches streams and publishers byte for
// byte.
std::string message_event_json(const StoredMessage& m) {
    std::string out = "{\"id\":\"" + m.id + "\",\"time\":" + std::to_string(m.time) +
                      ",\"expires\":" + std::to_string(m.expires) + ",\"event\":\"message\",\"topic\":";
    append_json_string(out, m.topic);
    out += ",\"message\":";
    append_json_string(out, m.message);
    out += '}';
    return out;
}

// Time is milliseconds since the epoch. Every string passes replace_invalid, so each log line
// stays valid UTF-8 even when the request was not.
std::string logged_request_json(const LoggedRequest& r) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count();
    std::string out = "{\"time\":" + std::to_string(ms) + ",\"method\":";
    append_json_string(out, r.method, true);
    out += ",\"target\":";
    append_json_string(out, r.target, true);
    // Header names in lower case; repeated headers joined with ", " as HTTP allows.
    std::vector<std::pair<std::string, std::string>> merged;
    // Names are merged in order of first appearance. For example, "X-A: 1" then "x-a: 2" gives
    // "x-a":"1, 2". The lookup is linear, once for each header.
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
    // Callers hold lifecycle_mu. SO_REUSEADDR lets come_back bind the same port again while
    // connections from before go_down still linger in TIME_WAIT.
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
    // With `wanted` 0 the kernel picks the port; getsockname reads it back so port() and
    // base_url() report the real one.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // go_down writes into this pipe to break accept_loop's poll; a fresh pipe is made on every
    // listen.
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
    // The acceptor gets fd and the pipe's read end by value, so it never reads listen_fd or
    // wake_pipe, which go_down resets to -1.
    acceptor = std::thread([this, fd, wake = wake_pipe[0]] { accept_loop(fd, wake); });
    return {};
}

// A second call returns at once because listen_fd is already -1. Sockets are only shut down here,
// not closed: each serve thread closes its own fd, and shutdown makes its blocked read return.
// Bumping generation wakes sleep_unless_down. Marking subscribers closing stops new queueing and
// wakes their writers.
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
    // The acceptor is joined before the listening socket and pipe are closed, so it never polls a
    // closed descriptor.
    acceptor.join();
    ::close(listen_fd);
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    listen_fd = wake_pipe[0] = wake_pipe[1] = -1;
    // The list is taken under mu but joined outside it, because each serve thread locks mu before
    // it exits.
    std::list<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(mu);
        closing.swap(connections);
    }
    for (auto& c : closing) c->thread.join();
}

// Poll errors other than EINTR end the loop, and a failed accept is skipped. Finished connections
// are reaped on each accept and joined outside mu.
void NtfyTestServer::Impl::accept_loop(int fd, int wake_fd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before accept, so once go_down signals, no waiting client is
        // accepted.
        if (fds[1].revents) return;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int one = 1;
        // Each write leaves at once, so chunks a test asks to be separate reach the peer separately.
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::list<std::unique_ptr<Connection>> finished;
        {
            std::lock_guard lock(mu);
            // The up check happens under mu, the same lock go_down uses to clear `up`. A client
            // accepted after that point is closed rather than added to a list go_down has already
            // swapped out.
            if (!up) {
                ::close(client);
                return;
            }
            // serve sets `done` as its very last step, so joining these threads returns promptly.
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
            // The thread is assigned while mu is held. go_down swaps the list under mu, so it
            // never finds an entry whose thread is not yet set.
            raw->thread = std::thread([this, raw, client] { serve(raw, client); });
        }
        for (auto& c : finished) c->thread.join();
    }
}

// ---- one connection ----

void NtfyTestServer::Impl::serve(Connection* connection, int fd) {
    // Serves requests on one socket until a read fails, handle returns false, or the request does
    // not ask for keep-alive. A read failure other than a plain close gets the status the reader
    // reports, with Connection: close.
    RequestReader reader(fd);
    for (;;) {
        auto request = reader.read();
        if (!request) {
            if (request.error().failure != ReadFailure::closed) send_error(fd, request.error().status, true);
            break;
        }
        if (!handle(fd, *request) || !request->keep_alive()) break;
    }
    {
        // fd is cleared under mu before close, so go_down never shuts down a number the kernel may
        // already have reused.
        std::lock_guard lock(mu);
        connection->fd = -1;
    }
    ::close(fd);
    connection->done = true;
}

// /_test/ requests skip the log and every fault. go_down_for runs only after the reply is sent, so
// the client gets its answer before its socket is shut down.
bool NtfyTestServer::Impl::handle(int fd, HttpRequest& request) {
    const std::string_view path = request.path();
    if (path.starts_with("/_test/")) {
        ControlReply reply = handle_control(owner, request);
        const bool sent =
            send_all(fd, response_head(reply.status, reply.content_type, reply.body.size()) + reply.body);
        if (reply.down_for) owner.go_down_for(*reply.down_for);
        return sent;
    }
    // Requests are logged before faults apply, so refused and delayed requests still show up in
    // requests() and the log file.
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

    // Faults are copied under mu, so one request sees a single consistent set even while a test
    // changes them.
    Faults f;
    {
        std::lock_guard lock(mu);
        f = faults;
    }
    // If the server goes down during the delay, false closes the connection without an answer.
    if (f.delay.count() > 0 && !sleep_unless_down(f.delay)) return false;
    // A status for the request's own kind wins, and otherwise all_status applies. Requests of no
    // kind only ever see all_status. This runs before topic checks, so an invalid topic still gets
    // the fault status.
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

// generation only changes in go_down, so true means the full duration passed with the server still
// up.
bool NtfyTestServer::Impl::sleep_unless_down(std::chrono::milliseconds duration) {
    std::unique_lock lock(mu);
    const std::uint64_t start = generation;
    changed.wait_for(lock, duration, [&] { return generation != start; });
    return generation == start;
}

// The file is written under mu, so lines from concurrent connections never interleave. It is
// flushed per line so readers see each request at once. The notify wakes wait_for_requests.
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

// Id creation, insertion and queueing share one lock, so every stream receives messages in the
// order they were stored.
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
        queue_to_streams(topic, Outgoing{message_event_json(message) + "\n"});
    }
    return message;
}

// sizeof counts the terminating NUL, so `- 2` gives indices 0..61 over the 62 characters. rng is
// used under mu, which store holds.
std::string NtfyTestServer::Impl::random_id() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string id(12, ' ');
    for (auto& c : id) c = alphabet[pick(rng)];
    return id;
}

// The caller must hold mu. Streams marked closing are no longer counted.
std::size_t NtfyTestServer::Impl::live_subscribers(std::string_view topic) const {
    return static_cast<std::size_t>(std::count_if(subscribers.begin(), subscribers.end(), [&](const auto& s) {
        return s->topic == topic && !s->closing;
    }));
}

}  // namespace ntfy_test
