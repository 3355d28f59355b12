// Steps 8 and 9: the FPGA probe, and section 1 (the FPGA image) when it is due.
#include "base/text.h"
#include "engine/identify.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/block_transfer.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

constexpr uint32_t kLowLocationSector = 0x08;   // answer "00": 0x100000
constexpr uint32_t kHighLocationSector = 0x60;  // answer "99": 0xC00000

RunEnd LocationFailed() {
  return {RunOutcome::kFpgaLocationFailed, EndOrder::kStatusBoxAbortClose,
          text::kFpgaLocationFailed, text::kFpgaLocationFailedBox, BoxStyle::kPlain};
}

RunEnd EraseFailed() {
  return {RunOutcome::kEraseFailed, EndOrder::kStatusBoxAbortClose, text::kEraseFailed,
          text::kEraseFailedBox, BoxStyle::kPlain};
}

RunEnd ChecksumFailed(const RunState& run, const ChecksumAnswer& sum) {
  return {RunOutcome::kChecksumFailed, EndOrder::kStatusBoxAbortClose,
          ChecksumErrorLine(text::kVerifying, sum, run.expected.fpga), text::kChecksumBox,
          BoxStyle::kError};
}

StepResult WriteFpga(RunState& run) {
  run.host.Writing("FPGA");
  Reply answer;
  std::optional<uint32_t> first_sector = AskFpgaLocation(run, &answer);
  if (StepResult end = Interrupted(run, LocationFailed())) return end;
  if (!first_sector) return LocationFailed();
  run.host.Status(FormatText(text::kUsingFpgaLocation, answer.text), 1);

  const ImageRef& image = run.images.fpga;
  uint32_t base = *first_sector * cmd::kSectorSize;
  // One sector more than the image fills, even when it fills its last one exactly.
  uint32_t sectors = image.length / cmd::kSectorSize + 1;
  if (StepResult stop = StopIfRequested(run)) return stop;
  bool erased = EraseSectors(run.port, run.reports, *first_sector, sectors);
  if (StepResult end = Interrupted(run, EraseFailed())) return end;
  if (!erased) return EraseFailed();
  if (StepResult stop = StopIfRequested(run)) return stop;
  // A failed transfer is not an exit here: the checksum below finds what is
  // missing. A transfer that lost its device has no checksum to come.
  BlockTransfer(run.port, run.reports, base, base + image.length, run.block_length(), image.data,
                kSection1, 0, static_cast<int32_t>(image.length));
  if (StepResult end = Interrupted(run, ChecksumFailed(run, {}))) return end;

  run.host.Status(text::kVerifyingSection1, 1);
  run.host.Status(FormatText(text::kSectorCount, static_cast<int>(sectors)), 1);
  ChecksumAnswer sum = VerifyRange(run.port, base, image.length);
  if (StepResult end = Interrupted(run, ChecksumFailed(run, sum))) return end;
  if (!sum.Matches(run.expected.fpga)) return ChecksumFailed(run, sum);
  run.host.Status(text::kSection1Ok, 1);
  return std::nullopt;
}

}  // namespace

bool FpgaDue(uint32_t revision, bool force) {
  return CompareRev(revision, kOldestFpgaRevision) < 0 ||
         CompareRev(revision, kUpdaterRevision) > 0 || force;
}

std::optional<uint32_t> AskFpgaLocation(RunState& run, Reply* answer) {
  // The location decides which sectors are erased: bytes an earlier answer
  // left behind (one that came late) must not be read as it.
  DrainInput(run.port);
  SendCommand(cmd::kFpgaLocation, run.port);
  *answer = ReadAnswer(run.port, cmd::kProbeReplyLen);
  if (answer->Is(cmd::kFpgaLocationLow)) return kLowLocationSector;
  if (answer->Is(cmd::kFpgaLocationHigh)) return kHighLocationSector;
  return std::nullopt;
}

// The probe has no exit of its own: a unit lost meanwhile ends the run as at
// the connection.
StepResult ProbeFpga(RunState& run) {
  SendCommand(cmd::kFpgaProbe, run.port);
  Reply answer = ReadAnswer(run.port, cmd::kProbeReplyLen);
  if (StepResult end = Interrupted(run, ConnectionLost())) return end;
  run.answers.fpga_probe = answer.view();
  if (!answer.Is(cmd::kOk)) run.force = true;
  SendCommand(cmd::kFpgaProbeEnd, run.port);
  return Interrupted(run, ConnectionLost());
}

StepResult UpdateFpga(RunState& run) {
  if (FpgaDue(run.identity.revision, run.force)) {
    if (StepResult end = WriteFpga(run)) return end;
  }
  ShowSectionProgress(run.host, kSection1, 100);
  return std::nullopt;
}

}  // namespace halvex
