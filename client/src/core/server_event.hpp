// What a line from the server carries: the published text of its "message", opened when it is an envelope,
// the server's own marks of the event, and the reading of that text as one message kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/config.hpp"
#include "model/crypto.hpp"

namespace vorn {

// The server's marks of one published message: its id, the same in every replay of it and new for every
// publication, and its time in Unix seconds, when the line gives them.
struct EventStamp {
    std::string id;
    std::optional<std::int64_t> time;
};

struct ServerEvent {
    std::optional<UnwrappedMessage> message;  // as `event_message` gives it
    std::optional<EventStamp> stamp;          // only with a message, and only with a non-empty string "id"
};

// The whole reading of one line. A line that is no JSON object gives an empty event.
ServerEvent read_server_event(std::string_view line, const VornConfig& config);

// The published text that a server event carries, opened when it is an envelope. Nothing for a line that
// is no JSON, has no string "message", or holds an envelope that cannot be opened (reported by the check).
std::optional<UnwrappedMessage> event_message(std::string_view line, const VornConfig& config);

// The record `parse` reads from `text` when its `type` is `type`.
template <class Parse>
auto read_kind(Parse parse, std::string_view text, std::string_view type) {
    auto record = parse(text);
    using Record = typename decltype(record)::value_type;
    if (!record || record->type != type) return std::optional<Record>();
    return std::optional<Record>(std::move(*record));
}

}  // namespace vorn
