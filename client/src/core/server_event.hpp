// What a line from the server carries: the published text of its "message", opened when it is an envelope,
// and the reading of that text as one message kind.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "model/config.hpp"
#include "model/crypto.hpp"

namespace vorn {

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
