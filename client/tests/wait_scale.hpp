// The display suites' waits are a base value times VORN_WAIT_SCALE (set by the build for a slow or crowded
// machine); a missing or unreadable value counts as 1.
#pragma once

#include <chrono>
#include <cstdlib>

namespace vorn::testing {

inline int wait_scale() {
    const char* text = std::getenv("VORN_WAIT_SCALE");
    const int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

template <typename Duration>
Duration scaled(Duration base) {
    return base * wait_scale();
}

}  // namespace vorn::testing
