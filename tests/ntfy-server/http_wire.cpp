/*
 * Reads HTTP/1.1 requests from a blocking socket and provides helpers for writing responses.
 * RequestReader::read runs read_head, which waits for the blank line and parses the request line
 * and header fields, and then read_body, which takes a Content-Length or chunked body. Both pull
 * bytes through fill into pending_, and whatever follows the request stays there for the next read
 * on the same connection. Each failure becomes a ReadError that carries the status to answer with.
 * For responses, response_head builds the head; a body without a length must then go out as
 * http_chunk pieces closed by last_chunk, all through send_all.
 */
#include "http_wire.hpp"

#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>

namespace ntfy_test {
namespace {

// Compares ASCII case only; converting to unsigned char first keeps bytes above 0x7F valid input
// for tolower.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips only spaces and tabs, the whitespace HTTP allows around field values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Rejects empty text, controls, space, DEL, bytes above 0x7E and the separator characters, so
// "Content-Type" passes while "Bad Name" or "a:b" fails.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '+' becomes a space, as in form encoding; a '%' without two hex digits after it, like "%zz" or a
// trailing "%4", is kept as it stands.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::unexpected<ReadError> malformed() {
    return std::unexpected(ReadError{ReadFailure::malformed, 400});
}
std::unexpected<ReadError> closed() {
    return std::unexpected(ReadError{ReadFailure::closed, 0});
}

}  // namespace

std::optional<std::string> find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                                       std::string_view name) {
    // Returns the first match, so later duplicates of a header are ignored.
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return std::nullopt;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return find_header(headers, name);
}

bool HttpRequest::keep_alive() const {
    const auto connection = header("Connection");
    // HTTP/1.0 closes by default and HTTP/1.1 stays open by default; the Connection value is
    // compared whole, so "keep-alive, Upgrade" does not count as keep-alive.
    if (version == "HTTP/1.0") return connection && iequals(*connection, "keep-alive");
    return !(connection && iequals(*connection, "close"));
}

std::string_view HttpRequest::path() const {
    const std::string_view t = target;
    return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const {
    const std::string_view t = target;
    const auto q = t.find('?');
    return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

std::optional<std::string> HttpRequest::query_param(std::string_view name) const {
    std::string_view rest = query();
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const auto eq = pair.find('=');
        // Only the decoded name is compared and the first matching pair wins: "?n=2&n=5" yields
        // "2", and a bare "?n" yields an empty string rather than nullopt.
        if (percent_decode(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

bool RequestReader::fill() {
    char buffer[16 * 1024];
    for (;;) {
        // Blocks until at least one byte arrives; a return of 0 means the peer closed.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

std::expected<HttpRequest, ReadError> RequestReader::read_head() {
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        // Checked before each fill, so a head that never ends stops the buffer from growing once
        // it passes 64 KiB.
        if (pending_.size() > max_head) return std::unexpected(ReadError{ReadFailure::too_large, 431});
        // Running out with nothing buffered is an ordinary close between requests; running out
        // partway through a head is a malformed request.
        if (!fill()) return pending_.empty() ? closed() : malformed();
    }
    // One fill can bring the terminator together with a head longer than the limit, which the
    // check inside the loop would not catch.
    if (end > max_head) return std::unexpected(ReadError{ReadFailure::too_large, 431});
    const std::string head = pending_.substr(0, end);
    // Removes the head and its blank line; any body bytes already received stay at the front of
    // pending_.
    pending_.erase(0, end + 4);

    HttpRequest request;
    std::string_view rest = head;
    const auto line_end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 2);

    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Needs two spaces: the method is everything before the first and the version everything after
    // the second, so a space inside the target makes the version check fail.
    if (sp2 == std::string_view::npos) return malformed();
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    // Only targets starting with '/' are accepted; "*" and absolute URLs are refused.
    if (!is_token(request.method) || request.target.empty() || request.target[0] != '/' ||
        (request.version != "HTTP/1.1" && request.version != "HTTP/1.0"))
        return malformed();
    for (const char c : request.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return malformed();

    while (!rest.empty()) {
        const auto eol = rest.find("\r\n");
        const std::string_view field = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 2);
        const auto colon = field.find(':');
        // A line starting with whitespace, or a name with a space before the colon, is not a token
        // and makes the request malformed.
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return malformed();
        const std::string_view value = trim(field.substr(colon + 1));
        for (const char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return malformed();
        request.headers.emplace_back(field.substr(0, colon), value);
    }
    return request;
}

std::expected<HttpRequest, ReadError> RequestReader::read() {
    auto request = read_head();
    if (!request) return request;
    // A client that waits for leave to send its body (libcurl does for large ones) gets it at once.
    const auto expect = request->header("Expect");
    // The interim reply goes out before any body byte is read; its result is not checked, and a
    // dead connection shows up later in the body read.
    if (expect && iequals(*expect, "100-continue")) send_all(fd_, "HTTP/1.1 100 Continue\r\n\r\n");
    if (auto body = read_body(*request); !body) return std::unexpected(body.error());
    return request;
}

std::expected<void, ReadError> RequestReader::read_body(HttpRequest& request) {
    if (const auto te = request.header("Transfer-Encoding")) {
        // Transfer-Encoding takes precedence over Content-Length; any value other than a bare
        // "chunked", such as "gzip, chunked", gets 501.
        if (!iequals(trim(*te), "chunked")) return std::unexpected(ReadError{ReadFailure::malformed, 501});
        return read_chunked_body(request);
    }
    std::optional<std::size_t> length;
    for (const auto& [key, value] : request.headers) {
        if (!iequals(key, "Content-Length")) continue;
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // Every Content-Length field must be plain digits and all must agree: two fields of 5
        // pass, while 5 and 6 give 400.
        if (ec != std::errc{} || end != value.data() + value.size() || (length && *length != n))
            return malformed();
        length = n;
    }
    if (!length || *length == 0) return {};
    // Refused before any of the body is read, so an oversized body is never buffered.
    if (*length > max_body) return std::unexpected(ReadError{ReadFailure::too_large, 413});
    while (pending_.size() < *length)
        if (!fill()) return closed();
    request.body = pending_.substr(0, *length);
    pending_.erase(0, *length);
    return {};
}

std::expected<void, ReadError> RequestReader::read_chunked_body(HttpRequest& request) {
    auto take_line = [this]() -> std::expected<std::string, ReadError> {
        std::size_t eol;
        while ((eol = pending_.find("\r\n")) == std::string::npos) {
            // Size lines are limited by max_head too, but an overrun here is reported as malformed
            // (400), not 431.
            if (pending_.size() > max_head) return malformed();
            if (!fill()) return closed();
        }
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 2);
        return line;
    };
    for (;;) {
        auto line = take_line();
        if (!line) return std::unexpected(line.error());
        // Chunk extensions after ';' are dropped and the size is hexadecimal, so "1a;x=y" means 26
        // bytes; a size too large for size_t fails the parse.
        const std::string_view size_text = trim(std::string_view(*line).substr(0, line->find(';')));
        std::size_t size = 0;
        const auto [end, ec] =
            std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
        if (size_text.empty() || ec != std::errc{} || end != size_text.data() + size_text.size())
            return malformed();
        // For 5 CRLF hello CRLF 0 CRLF CRLF, "hello" is appended, the zero chunk ends this loop
        // and the trailer loop takes the final blank line.
        if (size == 0) break;
        // Testing size alone first keeps the sum from overflowing when a huge chunk size is
        // announced.
        if (size > max_body || request.body.size() + size > max_body)
            return std::unexpected(ReadError{ReadFailure::too_large, 413});
        while (pending_.size() < size + 2)
            if (!fill()) return closed();
        // Each chunk's data must be followed directly by CRLF.
        if (pending_.compare(size, 2, "\r\n") != 0) return malformed();
        request.body.append(pending_, 0, size);
        pending_.erase(0, size + 2);
    }
    for (;;) {  // trailer fields, up to the blank line
        auto line = take_line();
        if (!line) return std::unexpected(line.error());
        // Trailer lines are discarded; they never reach request.headers.
        if (line->empty()) return {};
    }
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE;
        // after a partial send the loop sends the rest.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 also counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 507:
            return "Insufficient Storage";
        default:
            return "Unknown";
    }
}

std::string response_head(int status, std::string_view content_type,
                          std::optional<std::size_t> content_length,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // gmtime_r gives UTC, written in the fixed HTTP date layout of weekday, day, month name, year,
    // time and GMT.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);

    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    head += "Date: ";
    head += date;
    head += "\r\nAccess-Control-Allow-Origin: *\r\n";
    if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
    // Without a length the body must be sent chunked, as http_chunk pieces ended by last_chunk.
    if (content_length)
        head += "Content-Length: " + std::to_string(*content_length) + "\r\n";
    else
        head += "Transfer-Encoding: chunked\r\n";
    // Extra headers follow the standard ones, and their names and values are written unchecked.
    for (const auto& [key, value] : extra) head += key + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

// Empty data would produce 0 CRLF CRLF, which is last_chunk and would end the body early.
std::string http_chunk(std::string_view data) {
    char size[20];
    // The size is hex without leading zeros, so 26 bytes give "1a"; 20 characters are enough for
    // the 16 hex digits of any 64-bit size.
    const auto [end, ec] = std::to_chars(size, size + sizeof size, data.size(), 16);
    (void)ec;
    std::string out(size, end);
    out += "\r\n";
    out += data;
    out += "\r\n";
    return out;
}

}  // namespace ntfy_test
