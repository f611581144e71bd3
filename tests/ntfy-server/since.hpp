// Which cached messages a subscription asks for with its since= parameter.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ntfy_test_server.hpp"

namespace ntfy_test {

struct Since {
    enum class Kind { none, all, latest, time, id } kind = Kind::none;
    std::int64_t time = 0;  // Kind::time: messages at or after this Unix second
    std::string id;         // Kind::id: messages after this one
};

// `since` absent or empty: nothing for a stream, everything for a poll. Otherwise "all", "none", "latest",
// Unix seconds, a duration ("30s", "10m", "2h", "1d") back from `now`, or a 12-character message id.
std::expected<Since, std::string> parse_since(const std::optional<std::string>& since, bool poll,
                                              std::int64_t now);

// `messages` is in time order. An id that is not among them selects nothing.
std::vector<StoredMessage> select_since(const std::vector<StoredMessage>& messages, const Since& since);

}  // namespace ntfy_test
