// The choices every front end offers, as plain values: the line speeds in the
// dialog's order and the caption line. Pure functions; no window needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace halvex {

// The speed radio buttons, top to bottom: index 0 is 230400 baud.
inline constexpr std::array<uint32_t, 4> kLineSpeeds = {230400, 115200, 57600, 14400};
// The dialog's default: 115K.
inline constexpr int kDefaultSpeedIndex = 1;

// The line speed of a speed index: 0 → 230400, 1 → 115200, 2 → 57600,
// 3 → 14400. Any other index gives 0, which no port accepts, so such a run
// would end with its connection failure box rather than at a guessed speed.
uint32_t LineSpeedFor(int speed_index);

// "Firmware Updater - HalvexA- Version 042019" for the revision 0x00042019.
std::string CaptionLine(uint32_t revision);

}  // namespace halvex
