// The tray icon as a complete PNG file (512 x 512 RGBA), drawn when the program is built.
#pragma once

#include <cstdint>
#include <span>

namespace vorn {

extern const std::span<const std::uint8_t> TRAY_ICON_IMAGE;

}  // namespace vorn
