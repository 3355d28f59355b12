#include "forecast/prediction.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/logging_host.h"
#include "images/images.h"
#include "rigs/virtual_rig.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

// The host of a run in virtual time: it shows nothing and answers the method
// it was given. Such a run keeps no log: it is no run of the user's.
class SilentHost final : public LoggingHost {
 public:
  explicit SilentHost(Method method) : method_(method) {}

  void SetStatusLine(std::string_view) override {}
  void SetProgressLabel(Section, std::string_view) override {}
  void SetProgressPosition(Section, int) override {}
  void ShowMessageBox(std::string_view, BoxStyle) override {}
  Method UpdateMethod() override { return method_; }

 private:
  Method method_;
};

// What a chip area must hold for the unit to answer its version read, and
// its image check, as the surveyed unit did.
sim::Content ChipContent(const ChipSurvey& chip) {
  if (chip.current) return sim::Content::kCurrent;
  // This updater's version bytes over an image that does not add up: a write
  // that was cut short.
  if (chip.version_current) return sim::Content::kOther;
  return sim::Content::kOld;
}

}  // namespace

VirtualUpdate RunVirtualUpdate(const sim::UnitConfig& unit, uint32_t line_speed, Method method,
                               bool line_time) {
  auto started = std::chrono::steady_clock::now();
  VirtualUpdate result;
  {
    VirtualRig rig(unit);
    rig.line().SetRecordTrace(false);
    rig.line().SetRealLineTime(line_time);
    SilentHost host(method);
    uint64_t start_us = rig.clock().NowUs();
    result.outcome = RunUpdate(host, rig.port_name(), line_speed, rig.surroundings(""));
    result.duration_us = rig.clock().NowUs() - start_us;
    result.report = rig.unit().Report();
    for (uint32_t ms : rig.clock().sleeps()) {
      ++result.sleeps;
      result.sleep_ms += ms;
      if (ms == kReplyPollMs) ++result.poll_sleeps;
    }
  }
  result.host_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

UnitSurvey SurveyVirtualUnit(const sim::UnitConfig& unit, uint32_t line_speed) {
  VirtualRig rig(unit);
  rig.line().SetRecordTrace(false);
  SilentHost host(kMethodAuto);
  return RunIdentify(host, rig.port_name(), line_speed, rig.surroundings(""));
}

sim::UnitConfig UnitLike(const UnitSurvey& survey, uint32_t erase_step_ms) {
  sim::UnitConfig unit;
  unit.sw_revision = survey.identity.revision;
  unit.device_id = static_cast<uint8_t>(survey.identity.device_id);
  unit.serial_number = static_cast<uint16_t>(survey.identity.serial);
  unit.mode = survey.boot_loader ? sim::Mode::kBootLoader : sim::Mode::kNormal;
  // Normal firmware that takes section 0 into its scratch area copies it home.
  unit.copies = survey.write_mode == WriteMode::kScratch;
  unit.boot_loader_version = survey.boot_loader_version;
  unit.fpga_probe_answer = survey.fpga_probe;
  unit.fpga_location = survey.fpga_location;
  if (survey.boot_loader) {
    unit.section0 = sim::Content::kBlank;
  } else {
    unit.section0 =
        survey.identity.revision == kUpdaterRevision ? sim::Content::kCurrent : sim::Content::kOld;
  }
  sim::Content* chips[] = {&unit.rx, &unit.tx, &unit.ntx};
  for (size_t i = 0; i < survey.chips.size(); ++i) *chips[i] = ChipContent(survey.chips[i]);
  unit.erase_step_ms = erase_step_ms;
  return unit;
}

std::string MinutesSeconds(double seconds) {
  auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

Prediction PredictUpdate(const UnitSurvey& survey, Method method, uint32_t line_speed) {
  Prediction prediction;
  prediction.line_speed = line_speed;
  // The run needs a speed to set; without line time any will do.
  const uint32_t speed = line_speed != 0 ? line_speed : survey.line_speed;
  prediction.completes = true;
  for (auto [erase_step_ms, duration_us] : {std::pair{kTypicalEraseStepMs, &prediction.typical_us},
                                            std::pair{kFastEraseStepMs, &prediction.fast_us},
                                            std::pair{kSlowEraseStepMs, &prediction.slow_us}}) {
    VirtualUpdate update =
        RunVirtualUpdate(UnitLike(survey, erase_step_ms), speed, method, line_speed != 0);
    *duration_us = update.duration_us;
    if (update.outcome != RunOutcome::kSuccess) prediction.completes = false;
  }
  return prediction;
}

}  // namespace halvex
