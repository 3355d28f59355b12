// The Windows dialog's own choices as plain values: the port list, the device
// name a run is given and the application's title (the speeds and the caption
// line are in ui/common/choices.h). Pure functions; no window is needed.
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

// The application's title: the program's file name without folder and
// extension ("HalvexUpdater" for "C:\\Tools\\HalvexUpdater.exe").
std::string TitleFromModulePath(std::string_view path);

}  // namespace halvex
