/*
 * Decides whether the session is remote from two environment variables, read through a lookup that
 * can be replaced.
 */
#include "platform/remote_session.hpp"

#include <cstdlib>

namespace vorn::platform {

bool is_remote_session(const EnvLookup& lookup) {
    for (const std::string_view name : {"XRDP_SESSION", "SSH_CONNECTION"}) {
        const std::optional<std::string> value = lookup(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

bool is_remote_session() {
    return is_remote_session([](std::string_view name) -> std::optional<std::string> {
        // getenv needs a null-terminated name, so the view is copied into a std::string.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace vorn::platform
