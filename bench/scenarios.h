// The updates the benchmark measures: a simulated unit set up so that a given
// part of the update is due, erasing at the pace of a typical NOR flash.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/config.h"
#include "sim/oracle.h"

namespace halvex::bench {

struct Scenario {
  std::string_view name;
  std::string_view summary;
  bool everything_due;  // a complete update: every image erased, written and verified
  sim::UnitConfig unit;
};

// section0-scratch, all-direct, all-scratch, in that order.
const std::vector<Scenario>& Scenarios();

// What every scenario's update must leave: a unit that boots and holds this
// build's image in section 0, the FPGA area and the three chip areas.
bool UnitUpdated(const sim::OracleReport& report);

}  // namespace halvex::bench
