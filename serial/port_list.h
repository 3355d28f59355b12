// The serial ports present on this machine, for a user to choose from: what
// the console lists with --list-ports and the dialogs offer in their port
// list. One implementation per platform (port_list_posix.cpp,
// port_list_win32.cpp), chosen by the build.
#pragma once

#include <string>
#include <vector>

namespace halvex {

struct PortInfo {
  std::string path;         // the name to open with CSerialPort: "/dev/ttyUSB0", "\\.\COM3"
  std::string description;  // what a user knows it by: "FTDI FT232R USB UART, serial A1B2C3"
};

// The ports present, in natural order of their paths (ttyS2 before ttyS10).
// On Linux: serial devices with their hardware present (USB vendor, model and
// serial number where there are any), and pseudo-terminals that are no
// process's terminal (a simulated unit's, for one); it reads /sys, /dev and
// /proc and opens no device. On Windows: COM1 to COM16 that exist, each
// opened and closed again at once (one in use is listed as such). Blocks for
// a few milliseconds; an empty list when nothing is found.
std::vector<PortInfo> ListSerialPorts();

}  // namespace halvex
