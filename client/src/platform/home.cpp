/*
 * Finds the user's home folder, taking the HOME variable first and the password database entry of
 * the real user ID after it.
 */
#include "platform/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vorn::platform {

namespace {

std::optional<std::string> home_from_password_database() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, so 1024 bytes are tried first.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* result = nullptr;
    for (;;) {
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
        // ERANGE means the entry does not fit, so the buffer doubles until it reaches 1 MiB (1u <<
        // 20); past that the error ends the search.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user with no entry gives rc 0 with a null result, and that case ends the search as
        // well.
        if (rc != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        return std::string(result->pw_dir);
    }
}

}  // namespace

std::optional<std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::string(home);
    return home_from_password_database();
}

}  // namespace vorn::platform
