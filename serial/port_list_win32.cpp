// Windows serial ports: the COM1 to COM16 of the dialog's list that exist,
// found by opening each one and closing it again at once.
#include <windows.h>

#include "serial/port_list.h"

namespace halvex {

std::vector<PortInfo> ListSerialPorts() {
  std::vector<PortInfo> ports;
  for (int number = 1; number <= 16; ++number) {
    std::string name = "COM" + std::to_string(number);
    std::string path = "\\\\.\\" + name;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      ports.push_back({path, name});
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
      // Another program holds it: it is there, but cannot be used now.
      ports.push_back({path, name + " (in use by another program)"});
    }
  }
  return ports;
}

}  // namespace halvex
