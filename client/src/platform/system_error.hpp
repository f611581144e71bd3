// A system error as people read it: the C library's message, then " (os error N)".
#pragma once

#include <string>

namespace vorn::platform {

std::string system_error_text(int errnum);

}  // namespace vorn::platform
