// A check of the unit against this release: the identification, then one
// checksum read per image; then the session ends as an identification does.
#include "engine/run_verify.h"

#include "base/text.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"
#include "serial/system_sleep.h"

namespace halvex {
namespace {

CheckedImage Target(const char* name, uint32_t address, const ReleaseImage& image) {
  CheckedImage check;
  check.name = name;
  check.address = address;
  check.length = image.length - SummedFrom(image);
  check.expected = image.sum;
  return check;
}

// Every image where an update verifies it once written, but section 0 in
// place whatever the write mode: its home is what the unit runs. The FPGA
// area's place comes from the unit.
std::array<CheckedImage, 5> Targets() {
  return {Target("FPGA", 0, release::kFpga),
          Target(kChips[0].name, ChipBase(kChips[0]), release::kRx),
          Target(kChips[1].name, ChipBase(kChips[1]), release::kTx),
          Target(kChips[2].name, ChipBase(kChips[2]), release::kNtx),
          Target("section 0", kSection0HomeSector * cmd::kSectorSize, release::kSection0)};
}

std::string VerdictLine(const CheckedImage& image, const ChecksumAnswer& sum) {
  if (image.verdict == ImageVerdict::kMatches) return FormatText(text::kImageMatches, image.name);
  if (image.verdict == ImageVerdict::kDiffers) {
    return FormatText(text::kImageDiffers, image.name, *image.remote, image.expected);
  }
  // No sum: say what came instead, if anything.
  if (sum.reply.count == 0) return FormatText(text::kImageSumMissing, image.name, image.expected);
  return FormatText(text::kImageSumUnreadable, image.name,
                    Escaped(sum.reply.view(), EscapeStyle::kQuoted).c_str(), image.expected);
}

// One verify-range exchange, as an update verifies an image. Input left from
// an earlier answer is dropped first (nothing is sent for it), so that each
// sum stands on its own. The read has no exit of its own: a unit lost
// meanwhile ends the session as at the connection.
StepResult ReadSum(RunState& run, CheckedImage& image) {
  run.host.Status(FormatText(text::kCheckingImage, image.name, image.address), 1);
  DrainInput(run.port);
  ChecksumAnswer sum = VerifyRange(run.port, image.address, image.length);
  if (StepResult end = Interrupted(run, ConnectionLost())) return end;
  image.answer = sum.reply.view();
  image.remote = sum.value;
  image.verdict = !sum.value                    ? ImageVerdict::kNoSum
                  : sum.Matches(image.expected) ? ImageVerdict::kMatches
                                                : ImageVerdict::kDiffers;
  run.host.Status(VerdictLine(image, sum), 1);
  return std::nullopt;
}

StepResult ReadSums(RunState& run, UnitCheck& check) {
  for (CheckedImage& image : check.images) {
    if (&image == &check.images[0]) {
      // The FPGA image lies where "Z35" said; a unit that named no place
      // has nowhere to read it.
      if (!check.survey.fpga_address) {
        image.verdict = ImageVerdict::kNoPlace;
        run.host.Status(text::kFpgaNotRead, 1);
        continue;
      }
      image.address = *check.survey.fpga_address;
    }
    if (StepResult end = ReadSum(run, image)) return end;
    if (StepResult stop = StopIfRequested(run)) return stop;
  }
  return std::nullopt;
}

RunOutcome Check(RunState& run, UnitCheck& check) {
  UnitSurvey& survey = check.survey;
  if (StepResult end = SetUp(run)) return survey.outcome = EndRun(run, *end);
  if (StepResult end = SurveyUnit(run, survey)) {
    return survey.outcome = EndRun(run, ReadingEnded(*end, text::kCheckStopped));
  }
  survey.outcome = RunOutcome::kSuccess;
  if (StepResult end = ReadSums(run, check)) {
    return EndRun(run, ReadingEnded(*end, text::kCheckStopped));
  }
  return EndRun(run, {RunOutcome::kSuccess, EndOrder::kStatusAbortClose, text::kChecked, "",
                      BoxStyle::kPlain});
}

}  // namespace

bool UnitCheck::AllMatch() const {
  for (const CheckedImage& image : images) {
    if (image.verdict != ImageVerdict::kMatches) return false;
  }
  return true;
}

UnitCheck RunVerify(Host& host, const char* port_name, uint32_t line_speed,
                    const RunSurroundings& surroundings) {
  // The protocol's pauses to the millisecond, as in an update.
  SleepPrecision precise_sleeps;
  const uint64_t start_us = surroundings.clock.NowUs();
  UnitCheck check;
  check.survey.line_speed = line_speed;
  check.images = Targets();
  {
    RunState run(host, port_name, line_speed, surroundings);
    // Every image's sum is read below, the chips' included: once each.
    run.sum_current_chips = false;
    check.outcome = Check(run, check);
  }
  check.took_us = surroundings.clock.NowUs() - start_us;
  return check;
}

}  // namespace halvex
