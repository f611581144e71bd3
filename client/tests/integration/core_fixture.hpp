// A throwaway HOME with its configuration, the in-process test server, the headless shell, standard error
// captured to a file, and the subscription task on a thread the test can stop.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/commands.hpp"
#include "core/ntfy.hpp"
#include "ntfy_test_server.hpp"
#include "shell/headless/headless.hpp"
#include "stderr_capture.hpp"

namespace vorn::testing {

using namespace std::chrono_literals;

inline const std::string test_key = "8f3a1c9e2b7d4f6a0c5e8b1d3f7a9c2e4b6d8f0a1c3e5b7d9f1a3c5e7b9d1f3a";
inline const std::string topic = "topic1";

class CoreTest : public ::testing::Test {
  protected:
    // gtest skips the test body when SetUp hits a fatal failure, so a server that cannot start
    // leaves `app` and `capture` null and no test runs against them. HOME is set before anything
    // reads it, so the configuration path resolves inside the throwaway directory, for example
    // `<home>/.vorn/config.json`.
    void SetUp() override {
        char pattern[] = "/tmp/vorn-core-it-XXXXXX";
        // mkdtemp rewrites the trailing X's in place, which is why the pattern is a writable array
        // and not a string literal.
        home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        auto port = server.start();
        ASSERT_TRUE(port) << port.error();
        app = shell::headless::HeadlessApp::create(
            shell::Builder{.link_opener = false, .command_handler = dispatch_command, .setup = {}});
        // The capture begins only after the server and app exist, so the file holds just what the
        // test itself provokes. It lives inside `home` and is deleted with it.
        capture = std::make_unique<StderrCapture>(home + "/stderr.txt");
    }

    // The listener thread is joined first, so it no longer writes to standard error or talks to
    // the server when the capture restores the real stream and the server stops. The directory is
    // removed last because the capture file is inside it.
    void TearDown() override {
        stop_listener();
        capture.reset();
        server.stop();
        std::filesystem::remove_all(home);
    }

    // The configuration file, with `ntfyUrl` pointing at the test server unless given.
    void write_config(bool sound = false, const std::string& key_json = "null", std::string url = "") {
        // An empty `url` means the test server's own address.
        if (url.empty()) url = server.base_url();
        std::filesystem::create_directories(home + "/.vorn");
        // The JSON is built by plain concatenation, so `key_json` must already be JSON text (the
        // default is `null`), and the topic and url are not escaped. For example,
        // `write_config(true)` ends with `"soundEnabled":true,"encryptionKey":null}`.
        std::ofstream(home + "/.vorn/config.json")
            << R"({"topicId":")" << topic << R"(","ntfyUrl":")" << url
            << R"(","deviceName":"test-device","soundEnabled":)" << (sound ? "true" : "false")
            << R"(,"encryptionKey":)" << key_json << "}";
    }

    void start_listener(std::chrono::milliseconds delay = 200ms) {
        // std::jthread hands its stop_token to the lambda, so `request_stop` in `stop_listener`
        // reaches the listener through `ListenerOptions::stop`. Each chime adds one to `chimes`.
        listener = std::jthread([this, delay](std::stop_token stop) {
            run_ntfy_listener(app, ListenerOptions{.reconnect_delay = delay,
                                                   .stop = stop,
                                                   .chime = [this] { ++chimes; },
                                                   .dialog_show_wait = std::chrono::milliseconds(
                                                       0)});  // headless pages never show
        });
    }
    // `joinable` is false when no listener was started or it was already joined, so calling this
    // from a test and again from TearDown does nothing the second time.
    void stop_listener() {
        if (listener.joinable()) {
            listener.request_stop();
            listener.join();
        }
    }
    // Waits until the live stream of the listener is open at the server (after its cache poll, which a test
    // with a cache of many megabytes makes slow on a crowded machine: it gives a longer wait).
    void wait_subscribed(std::size_t count = 1, std::chrono::seconds limit = 30s) {
        // Because this is a void helper, a failed ASSERT returns only from the helper. The calling
        // test goes on unless it checks `HasFatalFailure`.
        ASSERT_TRUE(server.wait_for_subscribers(topic, count, limit));
    }

    // Returns copies of the server's logged requests for `method`, in the order the server logged
    // them.
    std::vector<ntfy_test::LoggedRequest> requests_of(const std::string& method) const {
        std::vector<ntfy_test::LoggedRequest> out;
        for (auto& r : server.requests()) {
            if (r.method == method) out.push_back(r);
        }
        return out;
    }

    bool wait(const std::function<bool(shell::headless::HeadlessApp&)>& ready,
              std::chrono::milliseconds timeout = 30s) {
        return app->wait_until(ready, timeout);
    }

    std::string home;
    ntfy_test::NtfyTestServer server;
    std::shared_ptr<shell::headless::HeadlessApp> app;
    std::unique_ptr<StderrCapture> capture;
    std::jthread listener;
    // The count is atomic because the chime callback increments it on the listener thread while
    // the test thread reads it.
    std::atomic<int> chimes{0};
};

inline std::string question_json(const std::string& id, const std::string& text = "Proceed?") {
    return R"({"type":"question","messageId":")" + id +
           R"(","timestamp":1700000000000,"repo":null,"context":"ctx","question":")" + text +
           R"(","options":[{"label":"Yes","value":"yes"}],"allowMultiple":false,"allowOther":false})";
}

// The answer's own messageId is `ans-` followed by the question id, and it always selects `yes`.
inline std::string answer_json(const std::string& question_id, const std::string& from = "phone") {
    return R"({"type":"answer","messageId":"ans-)" + question_id + R"(","questionId":")" + question_id +
           R"(","timestamp":1700000000001,"respondedFrom":")" + from +
           R"(","selectedValues":["yes"],"skipped":false})";
}

inline std::string notification_json(const std::string& id) {
    return R"({"type":"notification","messageId":")" + id +
           R"(","timestamp":1700000000002,"title":"Build done","body":"All green"})";
}

inline bool starts_with(const std::string& s, const std::string& prefix) {
    // `rfind` starting at position 0 can only match at the very start, so this is a prefix test.
    // An empty prefix is always true.
    return s.rfind(prefix, 0) == 0;
}
inline bool ends_with(const std::string& s, const std::string& suffix) {
    // The size check comes first so that `s.size() - suffix.size()` cannot wrap around when the
    // suffix is longer than `s`.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace vorn::testing
