/*
 * Test-side HTTP helpers. request drives one whole exchange through a fresh libcurl easy handle,
 * freed by unique_ptr on every return path. RawConnection keeps received bytes in buffer_. fill
 * appends one recv at a time under a deadline, and read_head, next_chunk and read_lines consume
 * from the front. Bytes beyond what one call consumes stay for the next, so reading the head and
 * then its chunks works even when both arrived in one recv.
 */
#include "http_probe.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace ntfy_test::probe {
namespace {

// Returning the full count tells libcurl every byte was taken; a smaller value would make it abort
// the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

Response request(const std::string& method, const std::string& url, const std::string& body,
                 const std::vector<std::string>& headers) {
    Response response;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, curl_slist_free_all);

    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // Only POST and PUT send a body. For other methods, CUSTOMREQUEST alone sets the method name.
    if (method == "POST" || method == "PUT") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        // An explicit size sends bodies holding NUL bytes whole, instead of stopping at the first
        // one.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    // Caps the whole request at 20 s, so a response that never ends gives an error instead of
    // hanging.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    const CURLcode code = curl_easy_perform(curl.get());
    // On failure status stays 0, and body keeps whatever arrived before the error.
    if (code != CURLE_OK) {
        response.error = curl_easy_strerror(code);
        return response;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    if (type) response.content_type = type;
    return response;
}

std::vector<std::string> split_lines(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\nb" gives {"a", "b"}, "a\n" gives {"a"}, and "\n\n" gives two empty lines. A "\r" before
    // a line feed stays in the line.
    for (std::size_t lf; (lf = body.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(body.substr(start, lf - start));
    if (start < body.size()) lines.push_back(body.substr(start));
    return lines;
}

RawConnection::RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1: connected() is false, send fails, and every read gives up
    // at once.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawConnection::fill(std::chrono::steady_clock::time_point deadline) {
    // eof_ is never reset, so no read is tried after the peer has closed.
    if (eof_ || fd_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // The time left is cut to whole milliseconds. A timeout returns false without setting eof_, so
    // a later call with a new deadline can still read.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char data[64 * 1024];
    const ssize_t n = ::recv(fd_, data, sizeof data, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(data, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> RawConnection::read_head(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
    // The head keeps the last header's CRLF but not the blank line. Body bytes already received
    // stay in buffer_.
    std::string head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    return head;
}

std::string RawConnection::read_to_close(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    // Includes anything earlier calls left in buffer_, which is empty afterwards.
    return std::exchange(buffer_, {});
}

RawConnection::Chunk RawConnection::next_chunk(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A stall consumes nothing, so a later call resumes from the same bytes.
    const auto stalled = [&] { return Chunk{eof_ ? ChunkState::closed : ChunkState::timeout, {}}; };
    std::size_t eol;
    while ((eol = buffer_.find("\r\n")) == std::string::npos)
        if (!fill(deadline)) return stalled();
    std::size_t size = 0;
    // The size line must be hex and nothing else: "1a" means 26 bytes, while an empty line or a
    // chunk extension such as "1a;x" is bad_framing.
    const auto [end, ec] = std::from_chars(buffer_.data(), buffer_.data() + eol, size, 16);
    // Returns the whole unconsumed buffer for the failure message and leaves it in place.
    if (ec != std::errc{} || end != buffer_.data() + eol) return {ChunkState::bad_framing, buffer_};
    // Waits for the size line, its CRLF, the payload and the closing CRLF. For "0\r\n\r\n" that is
    // 1 + 2 + 0 + 2 = 5 bytes.
    while (buffer_.size() < eol + 2 + size + 2)
        if (!fill(deadline)) return stalled();
    if (buffer_.compare(eol + 2 + size, 2, "\r\n") != 0) return {ChunkState::bad_framing, buffer_};
    Chunk chunk{size == 0 ? ChunkState::last_chunk : ChunkState::data, buffer_.substr(eol + 2, size)};
    buffer_.erase(0, eol + 2 + size + 2);
    return chunk;
}

std::string RawConnection::read_lines(std::size_t lines, std::chrono::milliseconds timeout) {
    std::string out;
    // The timeout applies to each chunk in turn, not to the whole call. The final chunk may bring
    // more line feeds than asked for.
    while (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) < lines) {
        const Chunk chunk = next_chunk(timeout);
        if (chunk.state != ChunkState::data) break;
        out += chunk.data;
    }
    return out;
}

}  // namespace ntfy_test::probe
