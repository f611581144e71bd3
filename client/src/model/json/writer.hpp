// Compact JSON writing: no white space, strings escaped by the one rule shared with the record writers.
#pragma once

#include <string>
#include <string_view>

#include "model/json/value.hpp"

namespace vorn::json {

// Appends `text` as a JSON string: \" \\ \b \t \n \f \r, other characters below U+0020 as \u00xx (lower
// case), everything else unchanged as UTF-8.
void write_string(std::string& out, std::string_view text);
std::string write_string(std::string_view text);

// Appends the value compactly; object members in ascending byte order of their keys.
void write_value(std::string& out, const Value& value);
std::string write_value(const Value& value);

}  // namespace vorn::json
