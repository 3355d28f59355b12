// The dialog's choices as plain values: the port list, the device name and
// line speed a run is given, the caption line and the application's title.
// Pure functions; no window is needed to use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex {

// The port list holds COM1 to COM16; its selection index is the port number minus one.
inline constexpr int kPortCount = 16;

// The port list entry for a selection index: "COM1" for 0 ... "COM16" for 15.
std::string PortListEntry(int port_index);

// The device name a run opens: "\\.\COM" followed by port_index + 1, so that
// COM10 and above open too (they have no plain DOS name).
std::string PortName(int port_index);

// The line speed of a speed index: 0 → 230400, 1 → 115200, 2 → 57600,
// 3 → 14400. Any other index gives 0, which no port accepts, so such a run
// would end with its connection failure box rather than at a guessed speed.
uint32_t LineSpeedFor(int speed_index);

// "Firmware Updater - HalvexA- Version 042019" for the revision 0x00042019.
std::string CaptionLine(uint32_t revision);

// The application's title: the program's file name without folder and
// extension ("HalvexUpdater" for "C:\\Tools\\HalvexUpdater.exe").
std::string TitleFromModulePath(std::string_view path);

}  // namespace halvex
