#pragma once

// PC text colours and their ANSI digits.

#include <array>
#include <cstdint>

namespace zk {

// PC colour index (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to the ANSI colour digit. The table is its own
// inverse, so it also maps an ANSI digit back to the PC colour.
constexpr std::array<uint8_t, 8> ANSI_COLOUR_ORDER = {0, 4, 2, 6, 1, 5, 3, 7};

// Bits of a foreground colour number 0..31.
constexpr uint8_t COLOUR_BRIGHT = 8;
constexpr uint8_t COLOUR_BLINK = 16;

// The PC text attribute of a foreground 0..31 on a background 0..7.
constexpr uint8_t textAttribute(int foreground, int background) {
    return static_cast<uint8_t>((background & 7) * 16 + (foreground & 15) +
                                ((foreground & COLOUR_BLINK) ? 128 : 0));
}

} // namespace zk
