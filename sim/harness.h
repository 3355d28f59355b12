// The in-process rig of the tests: a simulated unit on a virtual serial line
// in virtual time. For its lifetime it installs its clock and its line as the
// process's clock and device provider, so a whole update runs against it with
// no real time passing and every byte recorded (line().trace()):
//
//   sim::VirtualRig rig(sim::Preset("current-unit"));
//   RunUpdate(host, rig.port_name(), 115200);
//   EXPECT_TRUE(rig.unit().Report().bootable);
//
// One rig at a time (it installs process-wide); not thread-safe.
#pragma once

#include <string>

#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"
#include "sim/unit.h"

namespace halvex::sim {

inline constexpr char kVirtualPortName[] = "\\\\.\\COM1";

class VirtualRig {
 public:
  explicit VirtualRig(const UnitConfig& config, std::string port_name = kVirtualPortName)
      : unit_(config), port_name_(std::move(port_name)), line_(clock_, unit_, port_name_) {}
  VirtualRig(const VirtualRig&) = delete;
  VirtualRig& operator=(const VirtualRig&) = delete;

  SimUnit& unit() { return unit_; }
  VirtualLine& line() { return line_; }
  VirtualClock& clock() { return clock_; }
  // The one name the line serves.
  const char* port_name() const { return port_name_.c_str(); }

 private:
  VirtualClock clock_;
  SimUnit unit_;
  std::string port_name_;
  VirtualLine line_;
  ScopedClock scoped_clock_{clock_};
  ScopedDeviceProvider scoped_devices_{line_};
};

}  // namespace halvex::sim
