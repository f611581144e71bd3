// Strict JSON text reading into the untyped value.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/json/read_error.hpp"
#include "model/json/value.hpp"

namespace vorn::json {

// Reads exactly one JSON value from the whole text (white space allowed around it, nothing else after it).
// Never recurses per nesting level.
std::expected<Value, ReadError> parse_value(std::string_view text);

// How a value is described in "invalid type" and "invalid value" messages: null, boolean `true`,
// integer `-5`, floating point `1.5`, string "a\"b", sequence, map.
std::string describe_found(const Value& value);

// "invalid type: <found described>, expected <expected>", the complaint about a value of the wrong kind.
std::string invalid_type(const Value& found, std::string_view expected);

}  // namespace vorn::json
