// The choices every front end offers, as plain values: the line speeds in the
// dialog's order, the caption line, and what the dialogs say of the images.
// Pure functions; no window needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "images/images.h"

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

// The About box's line under the version: "Images: test images, not firmware".
std::string ImagesLine(ImageSet set);

// Asked on Start, Yes or No with No the default, when the build carries test
// images: a real unit would not start with them.
inline constexpr char kTestImagesQuestion[] =
    "This build carries test images, not the unit's firmware: a real HalvexA written with them "
    "does not start again.\n\nGo on only if the port serves a simulated unit. Write the test "
    "images now?";

}  // namespace halvex
