// The serial ports present on this machine, for a user to choose from: what
// the console lists with --list-ports and the dialogs offer in their port
// list. One implementation per platform (port_list_posix.cpp,
// port_list_win32.cpp), chosen by the build.
#pragma once

#include <string>
#include <vector>

namespace halvex {

// What a port is, in the order the list shows them: a unit is most likely on
// a USB adapter, then on a built-in port; a simulated unit comes last.
enum class PortKind { kUsb, kBuiltIn, kSimulated };

struct PortInfo {
  std::string path;         // the name to open with CSerialPort: "/dev/ttyUSB0", "\\.\COM3"
  std::string description;  // what a user knows it by: "FTDI FT232R USB UART, serial A1B2C3"
  PortKind kind = PortKind::kBuiltIn;
  // Why this user cannot open it ("permission denied: add your user to the
  // group 'dialout' ..."); "" when nothing is known against it.
  std::string unavailable = "";
};

// The programs whose pseudo-terminals serve simulated units.
inline constexpr const char* kSimulatorPrograms[] = {"halvex-sim", "halvex-update"};

// The ports present: USB adapters, then built-in ports, then simulated units,
// each kind in natural order of its paths (ttyS2 before ttyS10).
// On Linux: serial devices with their hardware present (USB vendor, model and
// serial number where there are any), and the pseudo-terminals a simulator
// serves (kSimulatorPrograms) that are no process's terminal; other programs'
// pseudo-terminals (terminals, editors) are left out. It reads /sys, /dev and
// /proc and opens no device. On Windows: COM1 to COM16 that exist, each
// opened and closed again at once (one in use is listed as such). Blocks for
// a few milliseconds; an empty list when nothing is found.
std::vector<PortInfo> ListSerialPorts();

// Puts `ports` in the list's order: by kind, then by natural order of paths.
void OrderPorts(std::vector<PortInfo>& ports);

}  // namespace halvex
