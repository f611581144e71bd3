// The executable: options, port file, request log file, signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http_probe.hpp"

namespace ntfy_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives an empty string when the file does not exist.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The server process and its folder, both gone when the test ends, also when an assertion stops it early.
struct Leftovers {
    fs::path dir;
    pid_t child = -1;
    // Also runs when an ASSERT returns early: it kills and reaps a child that is still running,
    // then removes the folder.
    ~Leftovers() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

TEST(ProcessTest, ServesWritesPortAndLogFilesAndStopsOnSigterm) {
    // The process id in the folder name keeps concurrent runs of the test apart.
    Leftovers left{.dir = fs::temp_directory_path() / ("ntfy-server-test-" + std::to_string(::getpid()))};
    const fs::path& dir = left.dir;
    fs::create_directories(dir);
    const fs::path port_file = dir / "port", log_file = dir / "log.ndjson";

    const pid_t child = left.child = ::fork();
    ASSERT_GE(child, 0);
    // If execl fails, _exit(127) ends the child without running the atexit handlers and stdio
    // flushes copied from the test process.
    if (child == 0) {
        ::execl(NTFY_TEST_SERVER_EXE, NTFY_TEST_SERVER_EXE, "--port", "0", "--port-file", port_file.c_str(),
                "--keepalive", "0.2", "--log", log_file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 100 × 50 ms = 5 s for the port file to appear.
    for (int i = 0; i < 100 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(50ms);
    const std::string port = read_file(port_file);
    ASSERT_FALSE(port.empty());
    // The port is read as the text before the first line feed; stoi below also stops there.
    const std::string base = "http://127.0.0.1:" + port.substr(0, port.find('\n'));

    EXPECT_EQ(probe::request("POST", base + "/topic", "hello", {"Content-Type: application/json"}).status,
              200);
    const auto log_line = read_file(log_file);
    EXPECT_NE(log_line.find(R"("method":"POST","target":"/topic",)"), std::string::npos) << log_line;
    EXPECT_NE(log_line.find(R"("content-type":"application/json")"), std::string::npos) << log_line;

    probe::RawConnection stream(static_cast<std::uint16_t>(std::stoi(port)));
    stream.send("GET /topic/json HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stream.read_head());
    // The open line, then a keepalive inside the 2 s read, since the interval was set to 0.2 s.
    const auto lines = probe::split_lines(stream.read_lines(2, 2s));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\"event\":\"keepalive\""), std::string::npos);  // --keepalive 0.2 took effect

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = -1;
    // Allows up to 5 s for the process to exit after SIGTERM.
    for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    // A child not reaped stays in left.child, so the destructor kills it with SIGKILL.
    if (status != -1) left.child = -1;  // reaped
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProcessTest, RefusesBadOptions) {
    for (const char* bad : {"--port=1", "--keepalive"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(NTFY_TEST_SERVER_EXE, NTFY_TEST_SERVER_EXE, bad, "x", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        // Each bad option must make the executable exit with status 2.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
}

}  // namespace
}  // namespace ntfy_test
