// Serves the embedded pages over HTTP on 127.0.0.1 through the program's own page server, so that a browser
// sees the same bytes, nonces and Content-Security-Policy header as the shell's web views. Prints the port on
// the first line of standard output and runs until standard input closes (the test runner ends with it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so no two owners close the
// same number, and a negative value, as from a failed socket call, is never closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Upper bound on the bytes read while looking for the end of the request head.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// The request target of "GET /index.html?question=… HTTP/1.1", or nothing when the head is malformed.
std::string_view request_target(std::string_view head) {
    // Without a CRLF, find returns npos and substr keeps the whole head as the request line.
    const auto line_end = head.find("\r\n");
    const auto line = head.substr(0, line_end);
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return {};
    const auto second_space = line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) return {};
    // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, giving length 8-3-1 = 4, so "/a?b"; the
    // view points into head and is valid only while head lives.
    return line.substr(first_space + 1, second_space - first_space - 1);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process; after a partial send the sent prefix is dropped and the rest is
        // retried.
        const auto written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Only 200 and 400 get reason phrases; any other code, for example 404, becomes "404 Error".
std::string status_text(int status) {
    switch (status) {
        case 200:
            return "200 OK";
        case 400:
            return "400 Bad Request";
        default:
            return std::to_string(status) + " Error";
    }
}

void answer(int client_fd, const vorn::shell::AppContext& context, const std::string& origin) {
    // Takes ownership of the accepted descriptor, so it is closed on every return path, the early
    // ones included.
    const FileDescriptor client(client_fd);
    std::string head;
    char buffer[4096];
    // Reads until the blank line or the 64 KiB cap; a head that hits the cap is still parsed from
    // what arrived, and a request body is never read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
        const auto received = ::recv(client.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        // If the peer closed (0) or the read failed, nothing is sent.
        if (received <= 0) return;
        head.append(buffer, static_cast<std::size_t>(received));
    }

    const auto target = request_target(head);
    vorn::shell::PageResponse response;
    if (target.empty() || target.front() != '/') {
        response.status = 400;
        response.headers = {{"Content-Type", "text/plain"}};
        response.body = "bad request\n";
    } else {
        response =
            vorn::shell::serve_request(*context.assets, context.policy, origin + std::string(target), origin);
    }

    std::string out = "HTTP/1.1 " + status_text(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // Content-Length is computed here from the body, and Connection: close marks one request per
    // connection; the result of the write is ignored because the socket is closed right after
    // either way.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += response.body;
    write_all(client.get(), out);
}

}  // namespace

int main() {
    auto context = vorn::shell::build_app_context(vorn::shell::embedded_page_assets());
    if (!context) {
        std::fprintf(stderr, "vorn-page-server: %s\n", context.error().c_str());
        return 1;
    }

    const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        std::perror("vorn-page-server: socket");
        return 1;
    }
    const int reuse = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 64) != 0) {
        std::perror("vorn-page-server: bind");
        return 1;
    }
    socklen_t length = sizeof address;
    // Reads back the port the kernel picked, because the bind asked for port 0.
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("vorn-page-server: getsockname");
        return 1;
    }
    const int port = ntohs(address.sin_port);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    // The flush is needed because standard output to a pipe is buffered, and the runner waits for
    // this line.
    std::printf("%d\n", port);
    std::fflush(stdout);

    // The runner that started us holds our standard input; when it goes away, so do we.
    std::thread([] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        // _Exit ends the process at once without running destructors, taking the detached answer
        // threads down with it.
        std::_Exit(0);
    }).detach();

    for (;;) {
        const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Interrupted or aborted connections are retried; any other accept error ends the
            // server.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::perror("vorn-page-server: accept");
            return 1;
        }
        // Each connection gets its own detached thread; context and origin are passed by reference
        // and live in main while this loop runs.
        std::thread(answer, client, std::cref(*context), std::cref(origin)).detach();
    }
}
