// The update run: its set-up and its steps in their fixed order. Each step
// either lets the run go on or names the exit that ends it; EndRun performs
// that exit's last actions.
#include "engine/run_update.h"

#include <string>

#include "engine/identify.h"
#include "engine/log_file.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/byte_sum.h"
#include "serial/system_sleep.h"

namespace halvex {
namespace {

// Each image with the release's facts about it and the sum the run expects
// the unit to report for it.
struct ImageCheck {
  ImageRef Images::*image;
  const ReleaseImage* release;
  uint32_t ExpectedSums::*expected;
};
constexpr ImageCheck kImageChecks[] = {
    {&Images::section0, &release::kSection0, &ExpectedSums::section0},
    {&Images::fpga, &release::kFpga, &ExpectedSums::fpga},
    {&Images::rx, &release::kRx, &ExpectedSums::rx},
    {&Images::tx, &release::kTx, &ExpectedSums::tx},
    {&Images::ntx, &release::kNtx, &ExpectedSums::ntx},
};

// The expected sums (section 0 without its boot sector, the others whole),
// taken at the start together with the check of the program's own
// images: each must be the release's, by length and by sum, or the program
// file is damaged and nothing may reach the unit. False then.
bool SumImages(RunState& run) {
  for (const ImageCheck& check : kImageChecks) {
    const ImageRef& image = run.images.*check.image;
    if (image.data == nullptr || image.length != check.release->length) return false;
    const uint32_t from = SummedFrom(*check.release);
    const uint32_t sum = ByteSum(image.data + from, image.length - from);
    if (sum != check.release->sum) return false;
    run.expected.*check.expected = sum;
  }
  return true;
}

using Step = StepResult (*)(RunState&);

// The host learns what the run will write before anything is erased.
StepResult TellPlan(RunState& run) {
  UnitSurvey plan;
  plan.outcome = RunOutcome::kSuccess;
  plan.line_speed = run.line_speed;
  Describe(run, plan);
  run.host.Planned(plan);
  return std::nullopt;
}

// The steps after the set-up, in their order. The user may stop the run in
// any of their waits and between any two of them, until the check of the last
// image begins.
constexpr Step kSteps[] = {
    ConnectAt9600,  // wake the unit at 9600 baud
    ChangeSpeed,    // move the line to the chosen speed
    Identify,       // refuse other models, read the chip versions
    CheckMode,      // boot loader or normal firmware: the write mode
    ProbeFpga,      // whether the unit's FPGA image is sound
    TellPlan,       // what the run will write, for the host
    UpdateFpga,     // section 1 when due; its bar at 100 either way
    EraseSection0,  // the sectors section 0 is written to
    EraseChips,     // the areas of the chips that are due
    WriteChips,     // each chip that is due, downloaded and verified
    WriteSection0,  // download and verify
};

}  // namespace

StepResult SetUp(RunState& run) {
  const RunSurroundings& surroundings = run.surroundings;
  run.images = surroundings.images ? *surroundings.images : BindImages();
  if (!SumImages(run)) {
    return RunEnd{RunOutcome::kInternalError, EndOrder::kBox, "", text::kInternalErrorBox,
                  BoxStyle::kError};
  }
  // The log; without one the status lines still reach the host.
  if (!surroundings.log_name.empty()) {
    std::string why;
    std::FILE* file = OpenLogFile(surroundings.log_name, &why);
    run.host.SetLogFile(file);
    if (!file) run.host.LogUnavailable(why);
  }
  return std::nullopt;
}

RunOutcome RunUpdate(Host& host, const char* port_name, uint32_t line_speed,
                     const RunSurroundings& surroundings) {
  // The protocol's pauses to the millisecond, on a real clock, until the run ends.
  SleepPrecision precise_sleeps;
  // The run's state, with its port closed until the unit is woken.
  RunState run(host, port_name, line_speed, surroundings);
  if (StepResult end = SetUp(run)) return EndRun(run, *end);

  for (Step step : kSteps) {
    if (StepResult end = step(run)) return EndRun(run, *end);
    if (StepResult stop = StopIfRequested(run)) return EndRun(run, *stop);
  }
  // Section 0 is in the unit and verified; the rest takes a moment and is not
  // stopped.
  if (StepResult end = CopyFromScratch(run)) return EndRun(run, *end);
  return EndRun(run, Complete(run));
}

}  // namespace halvex
