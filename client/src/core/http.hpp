// One HTTP exchange on libcurl with the client's default settings: a new easy handle per request, no time
// limits, no redirects followed, no connection kept afterwards.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent with POST
};

struct HttpHead {
    long status = 0;
    std::string content_type;  // empty when the response names none
};

struct HttpHandlers {
    // Called once, as soon as the whole response head has arrived; false leaves the body unread.
    std::function<bool(const HttpHead&)> on_head;
    // Each piece of the body as it arrives; false leaves the rest of the body unread.
    std::function<bool(std::string_view)> on_chunk;
    // Polled about once a second while the exchange waits; false abandons it. Unset: never abandoned, and
    // the waiting thread does not wake until the connection or libcurl needs it.
    std::function<bool()> keep_going;
};

// The head of the response once the body was read to its end (or left unread by `on_head` or `on_chunk`), or
// the client's error text when the request could not be sent, no head arrived or the body failed.
std::expected<HttpHead, std::string> http_exchange(const HttpRequest& request, const HttpHandlers& handlers);

// "<code> <reason phrase>", or "<code> <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

inline bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace vorn
