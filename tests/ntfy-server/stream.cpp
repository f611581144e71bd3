// The JSON stream and the poll of a topic.
#include <algorithm>
#include <thread>

#include "json_text.hpp"
#include "server_impl.hpp"
#include "since.hpp"

namespace ntfy_test {

// Serves one subscription. A poll returns the result of its final write, so a finished poll leaves
// the connection for the next request. A stream always returns false.
bool NtfyTestServer::Impl::handle_subscribe(int fd, const HttpRequest& request, std::string_view topic,
                                            bool poll) {
    const auto since = parse_since(request.query_param("since"), poll, unix_now());
    // A since= value that parse_since rejects gets a 400 answer, and the send result decides
    // whether the connection goes on.
    if (!since) return send_error(fd, 400, false);

    std::vector<StoredMessage> cached;
    std::shared_ptr<Subscriber> subscriber;
    // Streams always announce utf-8. Only a poll takes the charset from the faults, where nullopt
    // drops the parameter entirely.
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
            // A subscriber that joins while the server is down starts out closing. After its open
            // line and cached messages, its loop ends at once.
            subscriber->closing = !up;
            subscribers.push_back(subscriber);
        }
    }
    // Wakes threads waiting on `changed`, which covers changes to the subscriber list.
    changed.notify_all();

    const std::string content_type =
        "application/x-ndjson" + (charset ? "; charset=" + *charset : std::string{});
    if (poll) {
        if (!send_all(fd, response_head(200, content_type, std::nullopt))) return false;
        for (const auto& m : cached)
            if (!write_line(fd, message_event_json(m) + "\n")) return false;
        // The last chunk ends the poll's body without closing the socket.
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
            // The limit is read again for each line, so a change reaches streams that are already
            // open.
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
            // random_id draws from the shared rng, hence the lock.
            id = random_id();
        }
        return event_json(id, unix_now(), event, topic) + "\n";
    };

    bool alive = send_all(fd, response_head(200, content_type, std::nullopt)) && emit(random_event("open"));
    for (std::size_t i = 0; alive && i < cached.size(); ++i)
        alive = emit(message_event_json(cached[i]) + "\n");

    auto last_keepalive = Clock::now();
    while (alive) {
        std::deque<Outgoing> batch;
        bool keepalive_due = false;
        {
            std::unique_lock lock(mu);
            for (;;) {
                // closing is checked before the queue, so writes still queued when the stream is
                // closed are never sent.
                if (subscriber->closing) break;
                if (!subscriber->queue.empty()) {
                    // Takes the whole queue at once, so the socket writes below happen after mu is
                    // released.
                    batch.swap(subscriber->queue);
                    break;
                }
                // The interval is read anew on every wake-up, so a change reaches open streams.
                const auto deadline = last_keepalive + keepalive;
                if (Clock::now() >= deadline) {
                    keepalive_due = true;
                    break;
                }
                // Returns on a notify of cv or at the deadline. Either way the loop checks
                // closing, the queue and the clock again.
                subscriber->cv.wait_until(lock, deadline);
            }
            if (subscriber->closing && batch.empty() && !keepalive_due) alive = false;
        }
        for (std::size_t i = 0; alive && i < batch.size(); ++i) {
            // Each entry's filler goes out before its bytes, and only the bytes count as a line.
            alive = write_filler(fd, batch[i].filler) && emit(batch[i].bytes);
        }
        if (alive && keepalive_due) {
            // The next keepalive falls a full interval after this one is written, not after the
            // previous deadline.
            last_keepalive = Clock::now();
            alive = emit(random_event("keepalive"));
        }
    }
    {
        std::lock_guard lock(mu);
        // Leaving the list here covers every way the loop ends: a failed write, the line limit, or
        // closing.
        std::erase(subscribers, subscriber);
    }
    changed.notify_all();
    return false;  // a stream never hands its connection to another request
}

bool NtfyTestServer::Impl::write_filler(int fd, std::uint64_t bytes) {
    // Filler goes out in chunks of at most 64 KiB: 200000 bytes become three chunks of 65536 and
    // one of 3392. chunk_bytes and chunk_pause do not apply to it.
    const std::string piece(64 * 1024, 'x');
    while (bytes > 0) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, piece.size()));
        if (!send_all(fd, http_chunk(std::string_view(piece).substr(0, size)))) return false;
        bytes -= size;
    }
    return true;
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
    // With chunk_bytes 5, a 12-byte line goes out as chunks of 5, 5 and 2. chunk_pause is slept
    // after each chunk, the last one included.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (!send_all(fd, http_chunk(bytes.substr(at, piece)))) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace ntfy_test
