// Whether the program runs in a remote desktop or remote shell session.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// The value of an environment variable, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Remote when XRDP_SESSION or SSH_CONNECTION is set and not empty.
bool is_remote_session(const EnvLookup& lookup);

// The same question of this process's environment.
bool is_remote_session();

}  // namespace vorn::platform
