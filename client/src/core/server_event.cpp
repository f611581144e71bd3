/*
 * Parses one server line as JSON and opens its string "message" with `unwrap_message`, then adds
 * an `EventStamp` from "id" and "time"; `event_message` is the same reading without the stamp.
 */
#include "core/server_event.hpp"

#include <limits>
#include <variant>

#include "model/json/reader.hpp"

namespace vorn {
namespace {

// Takes "time" as a signed or unsigned JSON integer; an unsigned value above the int64 maximum
// (2^63 and up), or any other kind of value, gives no time.
std::optional<std::int64_t> event_time(const json::Value* time) {
    if (!time) return std::nullopt;
    if (const auto* signed_time = std::get_if<std::int64_t>(&time->data)) return *signed_time;
    if (const auto* unsigned_time = std::get_if<std::uint64_t>(&time->data)) {
        if (*unsigned_time <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*unsigned_time);
        }
    }
    return std::nullopt;
}

}  // namespace

ServerEvent read_server_event(std::string_view line, const VornConfig& config) {
    ServerEvent out;
    auto event = json::parse_value(line);
    if (!event || !event->is_object()) return out;
    const json::Value* message = event->find("message");
    if (!message || !message->is_string()) return out;
    out.message = unwrap_message(message->as_string(), config);
    // The stamp needs an opened message, so a line whose envelope cannot be opened gets no stamp
    // even when it has an id.
    if (const json::Value* id = event->find("id");
        out.message && id && id->is_string() && !id->as_string().empty()) {
        out.stamp = EventStamp{.id = id->as_string(), .time = event_time(event->find("time"))};
    }
    return out;
}

std::optional<UnwrappedMessage> event_message(std::string_view line, const VornConfig& config) {
    return read_server_event(line, config).message;
}

}  // namespace vorn
