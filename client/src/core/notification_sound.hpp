// The notification chime as a complete WAV file (44,144 bytes), generated at build time.
#pragma once

#include <array>
#include <cstdint>

namespace vorn {

inline constexpr std::size_t notification_sound_size = 44144;
extern const std::array<std::uint8_t, notification_sound_size> NOTIFICATION_SOUND;

}  // namespace vorn
