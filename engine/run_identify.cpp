// An identification: the update run's own steps up to the FPGA probe, the
// FPGA location, and the plan an update would follow; then the session ends
// as a refused unit's run does.
#include "engine/run_identify.h"

#include "base/text.h"
#include "engine/identify.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "serial/system_sleep.h"

namespace halvex {
namespace {

using Step = StepResult (*)(RunState&);

// The run's steps before section 1, the first that may change the unit.
constexpr Step kSteps[] = {ConnectAt9600, ChangeSpeed, Identify, CheckMode, ProbeFpga};

PlannedImage Planned(const char* name, uint32_t bytes, uint32_t block_length, bool auto_writes,
                     bool force_writes, std::string reason) {
  return {name,
          bytes,
          (bytes + block_length - 1) / block_length,
          {auto_writes, force_writes},
          std::move(reason)};
}

std::string FpgaReason(const RunState& run, bool probe_failed, bool due) {
  if (probe_failed) return "the unit's FPGA image fails its check";
  if (!due) return "sound";
  const bool older = CompareRev(run.identity.revision, kOldestFpgaRevision) < 0;
  return FormatText("firmware revision %06x is %s than %06x",
                    static_cast<unsigned>(run.identity.revision), older ? "older" : "newer",
                    static_cast<unsigned>(older ? kOldestFpgaRevision : kUpdaterRevision));
}

std::string ChipReason(const Chip& chip, const std::string& reply, bool probe_failed,
                       bool current) {
  if (current) return "current";
  if (probe_failed) return "the FPGA image fails its check, so every image is written";
  ChipVersion version = ParseChipVersion(reply);
  if (!version.complete) return "its version could not be read";
  if (version.value == chip.current_version) return "its image in the unit is incomplete";
  return FormatText("version %d is %s than %d", static_cast<int>(version.value),
                    version.value < chip.current_version ? "older" : "newer",
                    static_cast<int>(chip.current_version));
}

// What each method would write, by the run's own rules. With Auto the force
// flag is set only by a failed FPGA probe; with Force it is always set.
void Plan(const RunState& run, UnitSurvey& survey) {
  const bool probe_failed = run.answers.fpga_probe != cmd::kOk;
  const uint32_t block = run.block_length();
  const uint32_t revision = run.identity.revision;
  const bool fpga_due = FpgaDue(revision, probe_failed);
  survey.plan[0] = Planned("FPGA", run.images.fpga.length, block, fpga_due, FpgaDue(revision, true),
                           FpgaReason(run, probe_failed, fpga_due));
  for (size_t i = 0; i < std::size(kChips); ++i) {
    const Chip& chip = kChips[i];
    uint32_t state = run.*chip.state;
    survey.plan[i + 1] = Planned(
        chip.name, (run.images.*chip.image).length, block, ChipDue(state, probe_failed),
        ChipDue(state, true),
        ChipReason(chip, run.answers.chip_versions[i], probe_failed, state == kChipCurrent));
  }
  survey.plan[4] = Planned("section 0", run.images.section0.length - kBootSectorBytes, block, true,
                           true, "always");
}

}  // namespace

void Describe(const RunState& run, UnitSurvey& survey) {
  survey.identity = run.identity;
  survey.model = ModelName(run.identity);
  survey.boot_loader = run.answers.boot_loader;
  survey.boot_loader_version = run.answers.boot_loader_version;
  survey.write_mode = run.mode;
  survey.block_length = run.block_length();
  survey.fpga_probe = run.answers.fpga_probe;
  for (size_t i = 0; i < std::size(kChips); ++i) {
    ChipSurvey& chip = survey.chips[i];
    chip.name = kChips[i].name;
    chip.reply = run.answers.chip_versions[i];
    chip.version = ParseChipVersion(chip.reply);
    chip.version_current = IsCurrentVersion(kChips[i], chip.version);
    chip.current = run.*kChips[i].state == kChipCurrent;
  }
  Plan(run, survey);
}

StepResult SurveyUnit(RunState& run, UnitSurvey& survey) {
  for (Step step : kSteps) {
    if (StepResult end = step(run)) {
      if (end->outcome == RunOutcome::kRefused) {
        survey.identity = run.identity;
        survey.model = ModelName(run.identity);
      }
      return end;
    }
    if (StepResult stop = StopIfRequested(run)) return stop;
  }
  // Where the FPGA area lies: a run asks only when section 1 is due, but the
  // answer is worth knowing either way, and asking changes nothing.
  Reply location;
  std::optional<uint32_t> first_sector = AskFpgaLocation(run, &location);
  if (StepResult end = Interrupted(run, ConnectionLost())) return end;
  if (first_sector) survey.fpga_address = *first_sector * cmd::kSectorSize;
  survey.fpga_location = location.view();
  run.host.Status(FormatText(text::kFpgaLocationAnswer, location.text), 1);
  Describe(run, survey);
  return std::nullopt;
}

RunEnd ReadingEnded(const RunEnd& end, const char* stopped_line) {
  if (end.outcome != RunOutcome::kStopped) return end;
  return {RunOutcome::kStopped, EndOrder::kAbortCloseStatus, stopped_line, "", BoxStyle::kPlain};
}

namespace {

RunOutcome Survey(RunState& run, UnitSurvey& survey) {
  if (StepResult end = SetUp(run)) return EndRun(run, *end);
  if (StepResult end = SurveyUnit(run, survey)) {
    return EndRun(run, ReadingEnded(*end, text::kIdentifyStopped));
  }
  return EndRun(run, {RunOutcome::kSuccess, EndOrder::kStatusAbortClose, text::kIdentified, "",
                      BoxStyle::kPlain});
}

}  // namespace

UnitSurvey RunIdentify(Host& host, const char* port_name, uint32_t line_speed,
                       const RunSurroundings& surroundings) {
  // The protocol's pauses to the millisecond, as in an update.
  SleepPrecision precise_sleeps;
  RunState run(host, port_name, line_speed, surroundings);
  UnitSurvey survey;
  survey.line_speed = line_speed;
  survey.outcome = Survey(run, survey);
  return survey;
}

}  // namespace halvex
