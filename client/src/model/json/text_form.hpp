// How numbers and texts are spelled in written JSON and in the descriptions of read errors.
#pragma once

#include <string>
#include <string_view>

namespace vorn::json::detail {

// The shortest decimal that reads back as the same double: "1.0", "0.25", "1000.0", "-0.0", "1e21",
// "1.5e-7"; plain decimal notation from 1e-5 up to below 1e16, exponent notation outside it.
void append_double(std::string& out, double value);

// The text in quotation marks as error messages show it: \" \\ \t \n \r \0, and control characters,
// non-printing characters and combining marks as \u{hex}; everything else unchanged.
void append_quoted_for_message(std::string& out, std::string_view text);

// True for code points shown as \u{hex} in messages: general categories Cc, Cf, Cs, Co, Cn (unassigned),
// Zl, Zp, Zs other than the space, and the combining marks Mn and Me.
bool is_escaped_in_message(char32_t code_point);

}  // namespace vorn::json::detail
