#include "core/http.hpp"

#include <curl/curl.h>

#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <utility>

namespace vorn {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

EasyHandle new_easy_handle() {
    // libcurl's global set-up must run once before handles are made on several threads at a time.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return EasyHandle(curl_easy_init());
}

struct Exchange {
    CURL* handle = nullptr;
    const HttpHandlers* handlers = nullptr;
    HttpHead head;
    bool head_seen = false;
    bool body_skipped = false;  // by on_head or on_chunk

    bool take_head() {
        head_seen = true;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
        const char* content_type = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
            head.content_type = content_type;
        }
        return handlers->on_head ? handlers->on_head(head) : true;
    }
};

// Each line of the response head; the empty line ends it. An interim head (1xx) is passed over.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (exchange->head_seen || (line != "\r\n" && line != "\n")) return bytes;
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199) return bytes;
    if (!exchange->take_head()) {
        exchange->body_skipped = true;
        return 0;  // ends the transfer before any of the body is read
    }
    return bytes;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (exchange->handlers->on_chunk && !exchange->handlers->on_chunk(std::string_view(data, bytes))) {
        exchange->body_skipped = true;
        return 0;  // ends the transfer; the rest of the body is not read
    }
    return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* handlers = static_cast<const HttpHandlers*>(user);
    return handlers->keep_going() ? 0 : 1;
}

// Runs the transfer to its end. The easy interface's own loop wakes once a second even on a silent
// connection; here the thread sleeps until the socket or one of libcurl's own timers needs it, so a quiet
// subscription costs nothing. Only an exchange that may be abandoned wakes each second to be asked.
CURLcode perform(CURL* handle, bool wake_each_second) {
    MultiHandle multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) break;
        // libcurl shortens the wait to its own next timer (connect, resolver, time limits) by itself.
        if (curl_multi_poll(multi.get(), nullptr, 0, wake_each_second ? 1000 : INT_MAX, nullptr) !=
            CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

}  // namespace

std::expected<HttpHead, std::string> http_exchange(const HttpRequest& request, const HttpHandlers& handlers) {
    EasyHandle easy = new_easy_handle();
    if (!easy) return std::unexpected(std::string("failed to create an HTTP client"));
    CURL* handle = easy.get();

    std::array<char, CURL_ERROR_SIZE> error{};
    Exchange exchange;
    exchange.handle = handle;
    exchange.handlers = &handlers;

    HeaderList headers;
    auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return false;
        (void)headers.release();  // `grown` is the same list, extended
        headers.reset(grown);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (!add_header(name + ": " + value)) return std::unexpected(std::string("out of memory"));
    }
    if (request.method == "POST") {
        // Without this, libcurl holds back larger bodies for a second waiting for "100 Continue".
        if (!add_header("Expect:")) return std::unexpected(std::string("out of memory"));
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
    // Signals cannot be used for DNS time limits on a threaded program; there are no time limits anyway.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    // Behind a proxy from the environment, the proxy's answer to CONNECT is not the server's response head.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    if (handlers.keep_going) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &handlers);
    }

    const CURLcode code = perform(handle, static_cast<bool>(handlers.keep_going));
    if (exchange.body_skipped) return exchange.head;
    if (code != CURLE_OK) {
        if (error[0] != '\0') return std::unexpected(std::string(error.data()));
        return std::unexpected(std::string(curl_easy_strerror(code)));
    }
    if (!exchange.head_seen) exchange.take_head();  // a response without a head line of its own (HTTP/0.9)
    return exchange.head;
}

std::string status_text(long status) {
    struct Phrase {
        long code;
        const char* text;
    };
    static constexpr Phrase phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    std::string text = std::to_string(status) + " ";
    for (const Phrase& phrase : phrases) {
        if (phrase.code == status) return text + phrase.text;
    }
    return text + "<unknown status code>";
}

}  // namespace vorn
