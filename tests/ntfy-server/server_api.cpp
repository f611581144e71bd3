// NtfyTestServer's public methods: thin, locked views onto its inside.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server_impl.hpp"

namespace ntfy_test {

// Impl keeps a reference back to this object; handle_control and go_down_for act through it.
NtfyTestServer::NtfyTestServer() : impl_(std::make_unique<Impl>(*this)) {}

NtfyTestServer::~NtfyTestServer() {
    stop();
}

// The "already listening" check and the listen happen under one lifecycle_mu hold. port() is read
// after it is released, since port() takes only mu.
std::expected<std::uint16_t, std::string> NtfyTestServer::start(std::uint16_t port) {
    {
        std::lock_guard life(impl_->lifecycle_mu);
        if (impl_->listen_fd >= 0) return std::unexpected(std::string("already listening"));
        if (auto listening = impl_->listen_on(port); !listening) return std::unexpected(listening.error());
    }
    return this->port();
}

// stopping makes go_down_for start nothing and stops a waiting worker from coming back. The notify
// cuts its wait short. stopping is reset at the end, so start() can be called again on the same
// object.
void NtfyTestServer::stop() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;  // from here on go_down_for starts no worker
    }
    impl_->changed.notify_all();
    std::thread worker;
    {
        std::lock_guard guard(impl_->worker_mu);
        worker = std::move(impl_->down_worker);
    }
    // Joined without worker_mu: the worker's go_down waits for connection threads, which may be waiting
    // for worker_mu in go_down_for.
    if (worker.joinable()) worker.join();
    // If the joined worker had already gone down, this returns at once.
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

// Success without doing anything if already listening. It rebinds the port stored from the last
// listen, so clients keep their URL.
std::expected<void, std::string> NtfyTestServer::come_back() {
    std::lock_guard life(impl_->lifecycle_mu);
    if (impl_->listen_fd >= 0) return {};
    return impl_->listen_on(port());
}

// worker_mu serializes callers. A call while the worker is down only replaces down_until, so the
// latest call decides when the server returns: go_down_for(1000ms) at t=0 and go_down_for(200ms)
// at t=100 bring it back near t=300.
void NtfyTestServer::go_down_for(std::chrono::milliseconds down) {
    std::lock_guard worker(impl_->worker_mu);
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->stopping) return;
        impl_->down_until = Clock::now() + down;
        if (impl_->worker_running) {  // the running worker picks up the new time
            impl_->changed.notify_all();
            return;
        }
        impl_->worker_running = true;
    }
    // A finished worker is joined before being replaced; assigning to a joinable std::thread would
    // call std::terminate.
    if (impl_->down_worker.joinable()) impl_->down_worker.join();  // finished: worker_running was false
    // down_until is re-read on each wake, so a new time or stop takes effect at once. A failed
    // come_back is discarded, and the server then stays down.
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

// Goes through the same store as POST, so live streams get it too, but nothing is added to the
// request log.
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

// The file is truncated and opened before mu is taken, and it replaces any earlier log stream.
// errno is read right after the failed open.
std::expected<void, std::string> NtfyTestServer::set_log_file(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    std::lock_guard lock(impl_->mu);
    impl_->log_file = std::move(file);
    return {};
}

// Only streams present and not closing at this moment get the bytes. With none, they are dropped
// and 0 is returned.
std::size_t NtfyTestServer::write_raw(std::string_view topic, std::string bytes) {
    std::lock_guard lock(impl_->mu);
    return impl_->queue_to_streams(topic, Outgoing{std::move(bytes)});
}

// The filler travels as a count inside Outgoing, not as bytes, so even a huge `filler_bytes` costs
// no memory here.
std::size_t NtfyTestServer::write_long_line(std::string_view topic, std::uint64_t filler_bytes,
                                            std::string then) {
    std::lock_guard lock(impl_->mu);
    return impl_->queue_to_streams(topic, Outgoing{std::move(then), filler_bytes});
}

// The caller holds mu. Each matching stream gets its own copy of `out` and is woken.
std::size_t NtfyTestServer::Impl::queue_to_streams(std::string_view topic, const Outgoing& out) {
    std::size_t count = 0;
    for (auto& s : subscribers) {
        if (s->topic != topic || s->closing) continue;
        s->queue.push_back(out);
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

// Counts the whole log, so after clear_requests a `count` of 1 waits for the next request. Returns
// false on timeout.
bool NtfyTestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

Faults NtfyTestServer::faults() const {
    std::lock_guard lock(impl_->mu);
    return impl_->faults;
}

// Handlers copy faults per request, so requests already past that copy keep the old set.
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

// The interval is clamped to at least 1 ms, so 0 or a negative value becomes 1 ms. Subscribers are
// woken so streams already waiting pick up the new interval.
void NtfyTestServer::set_keepalive(std::chrono::milliseconds interval) {
    std::lock_guard lock(impl_->mu);
    impl_->keepalive = std::max(interval, std::chrono::milliseconds(1));
    for (auto& s : impl_->subscribers) s->cv.notify_all();
}

}  // namespace ntfy_test
