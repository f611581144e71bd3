// Test-side HTTP: libcurl for whole requests, a plain socket where the framing itself is under test. Reads
// wait generously: they cost time only when the server fails to answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ntfy_test::probe {

struct Response {
    long status = 0;  // 0: no response (see error)
    std::string error;
    std::string content_type;
    std::string body;
};

// One request with a fresh libcurl handle; `headers` are "Name: value" lines.
Response request(const std::string& method, const std::string& url, const std::string& body = {},
                 const std::vector<std::string>& headers = {});

std::vector<std::string> split_lines(const std::string& body);

// A raw connection that reads a chunked response one HTTP chunk at a time.
class RawConnection {
  public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Reads up to the blank line; gives the status line and header block, nullopt on EOF/timeout.
    std::optional<std::string> read_head(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // All bytes until the peer closes (for answers that are not chunked).
    std::string read_to_close(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    enum class ChunkState { data, last_chunk, closed, timeout, bad_framing };
    struct Chunk {
        ChunkState state;
        std::string data;
    };
    Chunk next_chunk(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Collects chunk payloads until `lines` line feeds were seen; gives the bytes (possibly fewer on
    // failure).
    std::string read_lines(std::size_t lines, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  private:
    bool fill(std::chrono::steady_clock::time_point deadline);  // false on EOF, error or deadline
    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

}  // namespace ntfy_test::probe
