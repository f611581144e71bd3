// Diagnostic lines on standard error.
#pragma once

#include <string_view>

namespace vorn {

// Writes `line` and a line feed to standard error in one write, so lines of concurrent threads do not
// interleave. A line that cannot be written is dropped: nobody may be reading standard error at all.
void print_line(std::string_view line);

}  // namespace vorn
