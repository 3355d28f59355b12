// The in-process rig: a simulated unit on a virtual serial line in virtual
// time. A run handed the rig's surroundings runs against it with no real time
// passing and every byte recorded (line().trace()):
//
//   VirtualRig rig(sim::Preset("current-unit"));
//   RunUpdate(host, rig.port_name(), 115200, rig.surroundings());
//   EXPECT_TRUE(rig.unit().Report().bootable);
//
// Each rig is its own world: several may serve runs on several threads at
// once, one run (one thread) per rig.
#pragma once

#include <string>
#include <utility>

#include "engine/run_update.h"
#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"
#include "sim/unit.h"

namespace halvex {

inline constexpr char kVirtualPortName[] = "\\\\.\\COM1";

class VirtualRig {
 public:
  explicit VirtualRig(const sim::UnitConfig& config, std::string port_name = kVirtualPortName)
      : unit_(config), port_name_(std::move(port_name)), line_(clock_, unit_, port_name_) {}
  VirtualRig(const VirtualRig&) = delete;
  VirtualRig& operator=(const VirtualRig&) = delete;

  sim::SimUnit& unit() { return unit_; }
  VirtualLine& line() { return line_; }
  VirtualClock& clock() { return clock_; }
  // The one name the line serves.
  const char* port_name() const { return port_name_.c_str(); }
  // The rig's clock and line, and the log under `log_name`.
  RunSurroundings surroundings(std::string log_name = kLogName) {
    return {clock_, line_, std::move(log_name)};
  }

 private:
  VirtualClock clock_;
  sim::SimUnit unit_;
  std::string port_name_;
  VirtualLine line_;
};

}  // namespace halvex
