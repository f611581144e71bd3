// The default window icon: a 16 x 16 accent disc with a white "V", RGBA, rows from the top.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn::shell {

inline constexpr int WINDOW_ICON_SIZE = 16;
inline constexpr std::array<std::uint8_t, 4> ICON_ACCENT{102, 126, 234, 255};  // #667EEA
inline constexpr std::array<std::uint8_t, 4> ICON_WHITE{255, 255, 255, 255};
inline constexpr std::array<std::uint8_t, 4> ICON_CLEAR{0, 0, 0, 0};

// One pixel of the 16 x 16 design. The disc is (x-8)^2 + (y-8)^2 <= 40; the letter's two strokes are two
// pixels wide and step inwards by one column every two rows, inside columns 5..12 and rows 5..11.
constexpr const std::array<std::uint8_t, 4>& window_icon_pixel(int x, int y) {
    if ((x - 8) * (x - 8) + (y - 8) * (y - 8) > 40) return ICON_CLEAR;
    if (y >= 5 && y <= 11) {
        const int step = (y - 5) / 2;
        const int left = 5 + step;
        const int right = 12 - step;
        if (x == left || x == left + 1 || x == right || x == right - 1) return ICON_WHITE;
    }
    return ICON_ACCENT;
}

constexpr std::array<std::uint8_t, WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4> draw_window_icon() {
    std::array<std::uint8_t, WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4> rgba{};
    for (int y = 0; y < WINDOW_ICON_SIZE; ++y) {
        for (int x = 0; x < WINDOW_ICON_SIZE; ++x) {
            const auto& px = window_icon_pixel(x, y);
            for (std::size_t c = 0; c < 4; ++c)
                rgba[static_cast<std::size_t>((y * WINDOW_ICON_SIZE + x) * 4) + c] = px[c];
        }
    }
    return rgba;
}

// Constant data of the program; the context refers to it, nothing copies it.
inline constexpr auto DEFAULT_WINDOW_ICON = draw_window_icon();

}  // namespace vorn::shell
