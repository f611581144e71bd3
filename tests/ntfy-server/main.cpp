// ntfy-test-server: the test server as a process, for end-to-end tests and the demo.
//   --port N            listen on 127.0.0.1:N (0, the default: any free port)
//   --port-file PATH    write the port there once listening
//   --keepalive SECONDS keep-alive interval of the streams (default 45)
//   --log PATH          append every request to PATH as NDJSON
// Stops on SIGTERM or SIGINT.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "ntfy_test_server.hpp"

namespace {

int usage(std::string_view problem) {
    std::cerr << "ntfy-test-server: " << problem << "\n"
              << "usage: ntfy-test-server [--port N] [--port-file PATH] [--keepalive SECONDS] [--log PATH]\n";
    return 2;
}

template <typename T>
bool parse_number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// Written whole under another name first, so a reader never sees half a port.
bool write_port_file(const std::string& path, std::uint16_t port) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << port << '\n';
        if (!file.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned port = 0;
    double keepalive_seconds = 45;
    std::string port_file;
    std::string log_path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + std::string(arg));
        const std::string_view value = argv[++i];
        if (arg == "--port") {
            if (!parse_number(value, port) || port > 65535) return usage("bad port");
        } else if (arg == "--port-file") {
            port_file = value;
        } else if (arg == "--keepalive") {
            if (!parse_number(value, keepalive_seconds) || keepalive_seconds <= 0)
                return usage("bad keepalive");
        } else if (arg == "--log") {
            log_path = value;
        } else {
            return usage("unknown option " + std::string(arg));
        }
    }

    // Signals are taken by sigwait below; every thread the server starts inherits this mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ntfy_test::NtfyTestServer server;
    server.set_keepalive(std::chrono::milliseconds(static_cast<std::int64_t>(keepalive_seconds * 1000)));
    if (!log_path.empty()) {
        if (auto opened = server.set_log_file(log_path); !opened) {
            std::cerr << "ntfy-test-server: " << opened.error() << "\n";
            return 1;
        }
    }
    const auto started = server.start(static_cast<std::uint16_t>(port));
    if (!started) {
        std::cerr << "ntfy-test-server: " << started.error() << "\n";
        return 1;
    }
    if (!port_file.empty() && !write_port_file(port_file, *started)) {
        std::cerr << "ntfy-test-server: cannot write " << port_file << "\n";
        return 1;
    }
    std::cerr << "ntfy-test-server listening on " << server.base_url() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
