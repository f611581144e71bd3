// HTTP/1.1 on a connected socket: reading one request, writing heads, bodies and chunks.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ntfy_test {

// The first value of header `name` (compared without regard to case).
std::optional<std::string> find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                                       std::string_view name);

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    bool keep_alive() const;
    std::string_view path() const;   // target before '?'
    std::string_view query() const;  // target after '?', empty when there is none
    // The value of `name` in the query, percent-decoded; nullopt when it is absent.
    std::optional<std::string> query_param(std::string_view name) const;
};

enum class ReadFailure {
    closed,     // the peer closed or the socket failed before a whole request arrived: nothing to answer
    malformed,  // answer 400 and close
    too_large,  // answer 413 (body) or 431 (head) and close
};

struct ReadError {
    ReadFailure failure;
    int status;  // the status to answer with, 0 for `closed`
};

// Bytes past the end of one request stay in `pending` for the next one on the same connection.
class RequestReader {
  public:
    static constexpr std::size_t max_head = 64 * 1024;
    static constexpr std::size_t max_body = 64 * 1024 * 1024;

    explicit RequestReader(int fd) : fd_(fd) {}
    // Reads the head and then the body, answering "Expect: 100-continue" in between.
    std::expected<HttpRequest, ReadError> read();

  private:
    bool fill();  // reads more bytes into pending_; false on EOF or error
    std::expected<HttpRequest, ReadError> read_head();
    std::expected<void, ReadError> read_body(HttpRequest& request);
    std::expected<void, ReadError> read_chunked_body(HttpRequest& request);

    int fd_;
    std::string pending_;
};

// Writes all of `bytes` (no SIGPIPE); false when the connection is gone.
bool send_all(int fd, std::string_view bytes);
// "404 Not Found"-style reason phrase; "Unknown" for codes without one.
std::string_view reason_phrase(int status);
// Status line and headers, ending in the blank line. Date is added; `extra` is written as given.
std::string response_head(int status, std::string_view content_type,
                          std::optional<std::size_t> content_length,
                          const std::vector<std::pair<std::string, std::string>>& extra = {});
// One HTTP chunk carrying `data` (which must not be empty).
std::string http_chunk(std::string_view data);
inline constexpr std::string_view last_chunk = "0\r\n\r\n";

}  // namespace ntfy_test
