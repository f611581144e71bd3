// The little JSON the test server needs: writing strings and reading the flat objects of its control API.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ntfy_test {

// Appends `bytes` as a JSON string literal. Bytes that are not UTF-8 pass through unchanged unless
// `replace_invalid` is set, then each bad sequence becomes U+FFFD.
void append_json_string(std::string& out, std::string_view bytes, bool replace_invalid = false);

// A member value of a flat object: null, boolean, integer or string.
using FlatValue = std::variant<std::nullptr_t, bool, std::int64_t, std::string>;
using FlatObject = std::vector<std::pair<std::string, FlatValue>>;

// Reads one JSON object whose members are all null, booleans, integers or strings.
std::expected<FlatObject, std::string> parse_flat_object(std::string_view text);

}  // namespace ntfy_test
