#include "sim/prediction.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/messages.h"
#include "engine/recording_host.h"
#include "images/images.h"
#include "protocol/commands.h"
#include "serial/exchange.h"
#include "sim/harness.h"

namespace halvex::sim {
namespace {

// The length register at the run's first download: its block length.
uint32_t BlockLength(const std::vector<ReceivedCommand>& commands) {
  const char set_length = cmd::SetLength(0)[0];
  uint32_t length = 0;
  for (const ReceivedCommand& command : commands) {
    if (command.text == cmd::kDownload) return length;
    if (command.text[0] == set_length) ParseUnsigned(command.text.substr(1), 16, &length);
  }
  return 0;
}

// What a chip area must hold for the unit to answer its version read, and
// its image check, as the surveyed unit did.
Content ChipContent(const ChipSurvey& chip) {
  if (chip.current) return Content::kCurrent;
  // This updater's version bytes over an image that does not add up: a write
  // that was cut short.
  if (chip.version_current) return Content::kOther;
  return Content::kOld;
}

}  // namespace

VirtualUpdate RunVirtualUpdate(const UnitConfig& unit, uint32_t line_speed, int method,
                               bool line_time) {
  auto started = std::chrono::steady_clock::now();
  VirtualUpdate result;
  {
    VirtualRig rig(unit);
    rig.line().SetRecordTrace(false);
    rig.line().SetRealLineTime(line_time);
    RecordingHost host(method);
    uint64_t start_us = rig.clock().NowUs();
    // No log: a prediction is no run of the user's.
    result.outcome = RunUpdate(host, rig.port_name(), line_speed, rig.surroundings(""));
    result.duration_us = rig.clock().NowUs() - start_us;
    result.report = rig.unit().Report();
    result.block_length = BlockLength(rig.unit().commands());
    for (const std::string& text : host.StatusTexts()) {
      if (text == text::kSection0Scratch) result.scratch_mode = true;
    }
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

UnitConfig UnitLike(const UnitSurvey& survey, uint32_t erase_step_ms) {
  UnitConfig unit;
  unit.sw_revision = survey.identity.revision;
  unit.device_id = static_cast<uint8_t>(survey.identity.device_id);
  unit.serial_number = static_cast<uint16_t>(survey.identity.serial);
  unit.mode = survey.boot_loader ? Mode::kBootLoader : Mode::kNormal;
  // Normal firmware that takes section 0 into its scratch area copies it home.
  unit.copies = survey.write_mode == WriteMode::kScratch;
  unit.boot_loader_version = survey.boot_loader_version;
  unit.fpga_probe_answer = survey.fpga_probe;
  unit.fpga_location = survey.fpga_location;
  if (survey.boot_loader) {
    unit.section0 = Content::kBlank;
  } else {
    unit.section0 =
        survey.identity.revision == kUpdaterRevision ? Content::kCurrent : Content::kOld;
  }
  Content* chips[] = {&unit.rx, &unit.tx, &unit.ntx};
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

Prediction PredictUpdate(const UnitSurvey& survey, int method, uint32_t line_speed) {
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

}  // namespace halvex::sim
