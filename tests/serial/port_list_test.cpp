// The port list's order: the user's likeliest port first (a USB adapter),
// then built-in ports, then simulated units; each kind in natural order.
#include "serial/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvex {
namespace {

TEST(PortListTest, UsbAdaptersComeFirstThenBuiltInPortsThenSimulatedUnits) {
  std::vector<PortInfo> ports = {
      {"/dev/pts/3", "simulated unit of halvex-sim (pid 7)", PortKind::kSimulated},
      {"/dev/ttyS10", "serial port ttyS10", PortKind::kBuiltIn},
      {"/dev/ttyUSB1", "FTDI FT232R USB UART (USB 0403:6001)", PortKind::kUsb},
      {"/dev/pts/12", "simulated unit of halvex-update (pid 9)", PortKind::kSimulated},
      {"/dev/ttyS2", "serial port ttyS2 (COM3)", PortKind::kBuiltIn},
      {"/dev/ttyACM0", "USB serial adapter (USB 2341:0043)", PortKind::kUsb},
      {"/dev/ttyUSB0", "FTDI FT232R USB UART (USB 0403:6001)", PortKind::kUsb},
  };
  OrderPorts(ports);
  std::vector<std::string> paths;
  for (const PortInfo& port : ports) paths.push_back(port.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS2",
                                      "/dev/ttyS10", "/dev/pts/3", "/dev/pts/12"}));
}

}  // namespace
}  // namespace halvex
