#include "ui/win32/choices.h"

#include <array>
#include <cstdio>

namespace halvex {
namespace {

constexpr std::array<uint32_t, 4> kLineSpeeds = {230400, 115200, 57600, 14400};

}  // namespace

std::string PortListEntry(int port_index) {
  return "COM" + std::to_string(port_index + 1);
}

std::string PortName(int port_index) {
  return "\\\\.\\" + PortListEntry(port_index);
}

uint32_t LineSpeedFor(int speed_index) {
  if (speed_index < 0 || speed_index >= static_cast<int>(kLineSpeeds.size())) return 0;
  return kLineSpeeds[static_cast<size_t>(speed_index)];
}

std::string CaptionLine(uint32_t revision) {
  char line[64];
  std::snprintf(line, sizeof line, "Firmware Updater - HalvexA- Version %06x",
                static_cast<unsigned>(revision));
  return line;
}

std::string TitleFromModulePath(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace halvex
