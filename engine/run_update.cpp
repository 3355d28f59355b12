// The update run: its set-up and its steps in their fixed order. Each step
// either lets the run go on or names the exit that ends it; EndRun performs
// that exit's last actions.
#include "engine/run_update.h"

#include <string>

#include "engine/log_file.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/byte_sum.h"

namespace halvex {
namespace {

// The run needs every image, and a section 0 longer than its boot sector.
bool ImagesComplete(const Images& images) {
  for (const ImageRef* image :
       {&images.section0, &images.fpga, &images.rx, &images.tx, &images.ntx}) {
    if (image->data == nullptr || image->length == 0) return false;
  }
  return images.section0.length > kBootSectorBytes;
}

uint32_t SumOf(const ImageRef& image) {
  return ByteSum(image.data, image.length);
}

// Step 7, before any command that changes the unit.
StepResult ComputeExpectedSums(RunState& run) {
  run.expected.section0 = ByteSum(run.images.section0.data + kBootSectorBytes,
                                  run.images.section0.length - kBootSectorBytes);
  run.expected.fpga = SumOf(run.images.fpga);
  run.expected.rx = SumOf(run.images.rx);
  run.expected.tx = SumOf(run.images.tx);
  run.expected.ntx = SumOf(run.images.ntx);
  return std::nullopt;
}

using Step = StepResult (*)(RunState&);

// Steps 3 to 13. The user may stop the run between any two of them.
constexpr Step kSteps[] = {
    ConnectAt9600,        // 3: wake the unit at 9600 baud
    ChangeSpeed,          // 4: move the line to the chosen speed
    Identify,             // 5: refuse other models, read the chip versions
    CheckMode,            // 6: boot loader or normal firmware: the write mode
    ComputeExpectedSums,  // 7
    ProbeFpga,            // 8
    UpdateFpga,           // 9: section 1 when due; its bar at 100 either way
    EraseSection0,        // 10
    EraseChips,           // 11
    WriteChips,           // 12
    WriteSection0,        // 13: download and verify
};

}  // namespace

RunOutcome RunUpdate(Host& host, const char* port_name, uint32_t line_speed) {
  // 1: the run's state, with its port, closed until step 3.
  RunState run(host, port_name, line_speed);
  run.images = BindImages();
  if (!ImagesComplete(run.images)) {
    return EndRun(run, {RunOutcome::kInternalError, EndOrder::kBox, "", text::kInternalErrorBox,
                        BoxStyle::kError});
  }
  // 2: the log; without one the status lines still reach the host.
  std::string why;
  std::FILE* log = OpenLogFile(&why);
  host.SetLogFile(log);
  if (!log) host.LogUnavailable(why);

  for (Step step : kSteps) {
    if (StepResult end = step(run)) return EndRun(run, *end);
    if (StepResult stop = StopIfRequested(run)) return EndRun(run, *stop);
  }
  // Section 0 is in the unit and verified; the rest takes a moment and is not
  // stopped.
  if (StepResult end = CopyFromScratch(run)) return EndRun(run, *end);  // 14, in scratch mode
  return EndRun(run, Complete(run));                                    // 15
}

}  // namespace halvex
