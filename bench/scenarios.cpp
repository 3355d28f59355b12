#include "bench/scenarios.h"

#include "forecast/prediction.h"

namespace halvex::bench {
namespace {

sim::UnitConfig AtFlashPace(sim::UnitConfig unit) {
  unit.erase_step_ms = kTypicalEraseStepMs;
  return unit;
}

// A unit on recent firmware (so scratch mode) whose FPGA probe goes
// unanswered and whose FPGA and chip areas hold older images: every image is
// due and every one is verified.
sim::UnitConfig AllDueOnRecentFirmware() {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.fpga_probe_answer = "";
  unit.fpga = unit.rx = unit.tx = unit.ntx = sim::Content::kOld;
  return unit;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"section0-scratch", "only section 0 due, via the scratch area (current-unit)", false,
       AtFlashPace(sim::Preset("current-unit"))},
      {"all-direct", "everything due, written in place (old-firmware)", true,
       AtFlashPace(sim::Preset("old-firmware"))},
      {"all-scratch",
       "everything due, section 0 via the scratch area (current-unit, FPGA probe unanswered, older "
       "FPGA and chip images)",
       true, AtFlashPace(AllDueOnRecentFirmware())},
  };
  return scenarios;
}

bool UnitUpdated(const sim::OracleReport& report) {
  for (sim::AreaId id : {sim::AreaId::kSection0, sim::AreaId::kFpga, sim::AreaId::kRx,
                         sim::AreaId::kTx, sim::AreaId::kNtx}) {
    if (!report.area(id).holds_image()) return false;
  }
  return report.bootable;
}

}  // namespace halvex::bench
