/*
 * Plain-value helpers for the dialogs: the line speed of a speed index, the caption line and the
 * About box's image line.
 */
#include "ui/common/choices.h"

#include <cstdio>

namespace halvex {

uint32_t LineSpeedFor(int speed_index) {
  if (speed_index < 0 || speed_index >= static_cast<int>(kLineSpeeds.size())) return 0;
  return kLineSpeeds[static_cast<size_t>(speed_index)];
}

std::string CaptionLine(uint32_t revision) {
  char line[64];
  // %06x pads to six lowercase hex digits, so 0x00042019 gives "042019".
  std::snprintf(line, sizeof line, "Firmware Updater - HalvexA- Version %06x",
                static_cast<unsigned>(revision));
  return line;
}

std::string ImagesLine(ImageSet set) {
  return std::string("Images: ") + ImageSetText(set);
}

}  // namespace halvex
