// A started server per test, and the stream openers both test files use.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http_probe.hpp"
#include "ntfy_test_server.hpp"

namespace ntfy_test {

class ServerFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.start(0).has_value()); }
    std::string url(const std::string& path) const { return server.base_url() + path; }

    // GET `target` on a raw connection, checking the head of a chunked NDJSON stream.
    std::unique_ptr<probe::RawConnection> open_stream(const std::string& target) {
        auto c = std::make_unique<probe::RawConnection>(server.port());
        EXPECT_TRUE(
            c->send("GET " + target + " HTTP/1.1\r\nHost: x\r\nAccept: application/x-ndjson\r\n\r\n"));
        const auto head = c->read_head();
        EXPECT_TRUE(head && head->starts_with("HTTP/1.1 200 OK\r\n")) << head.value_or("(none)");
        EXPECT_NE(head.value_or("").find("Content-Type: application/x-ndjson; charset=utf-8\r\n"),
                  std::string::npos);
        EXPECT_NE(head.value_or("").find("Transfer-Encoding: chunked\r\n"), std::string::npos);
        return c;
    }

    // A live stream of `topic` past its open line, registered with the server.
    std::unique_ptr<probe::RawConnection> subscribe(const std::string& topic) {
        auto c = open_stream("/" + topic + "/json");
        EXPECT_NE(c->read_lines(1).find("\"event\":\"open\""), std::string::npos);
        EXPECT_TRUE(server.wait_for_subscribers(topic, 1, std::chrono::seconds(2)));
        return c;
    }

    NtfyTestServer server;
};

}  // namespace ntfy_test
