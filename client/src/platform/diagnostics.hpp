// Diagnostic lines on standard error.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// `text` with every character that a terminal or a log reader would not show as itself written as a
// printable escape, so that text from outside (message fields, the server's words) stays on its line and
// cannot steer the terminal: line feed, carriage return and tab as \n, \r and \t; the other C0 controls,
// DEL and each byte of an invalid UTF-8 sequence as \xNN; the C1 controls, the line and paragraph
// separators and the bidirectional controls as \u{N}. Everything else, backslashes included, is kept.
std::string escape_controls(std::string_view text);

// Writes `line`, escaped by `escape_controls`, and a line feed to standard error in one write, so lines of
// concurrent threads do not interleave and each call is exactly one line. A line that cannot be written is
// dropped: nobody may be reading standard error at all.
void print_line(std::string_view line);

}  // namespace vorn
