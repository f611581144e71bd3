// The /_test/ endpoints through which a test in another process sets the knobs and reads the state.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http_wire.hpp"
#include "ntfy_test_server.hpp"

namespace ntfy_test {

struct ControlReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // Set by POST /_test/down: go down once the reply is sent, and come back after this long.
    std::optional<std::chrono::milliseconds> down_for;
};

ControlReply handle_control(NtfyTestServer& server, const HttpRequest& request);

}  // namespace ntfy_test
