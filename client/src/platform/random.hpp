// The operating system's secure random source.
#pragma once

#include <cstdint>
#include <span>

namespace vorn::platform {

// Fills `out`; false only when the source fails (the caller treats that as fatal for the operation).
bool secure_random(std::span<std::uint8_t> out);

}  // namespace vorn::platform
