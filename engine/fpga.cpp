// Steps 8 and 9: the FPGA probe, and section 1 (the FPGA image) when it is due.
#include "engine/identify.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/block_transfer.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

// Units older than this get the FPGA image whatever they answer.
constexpr uint32_t kOldestFpgaRevision = 0x020219;

struct FpgaLocation {
  uint32_t first_sector;
};
constexpr FpgaLocation kLowLocation = {0x08};   // answer "00": 0x100000
constexpr FpgaLocation kHighLocation = {0x60};  // answer "99": 0xC00000

bool FpgaDue(const RunState& run) {
  uint32_t revision = run.identity.revision;
  return CompareRev(revision, kOldestFpgaRevision) < 0 ||
         CompareRev(revision, kUpdaterRevision) > 0 || run.force;
}

StepResult WriteFpga(RunState& run) {
  // The location decides which sectors are erased: bytes an earlier answer
  // left behind (one that came late) must not be read as it.
  DrainInput(run.port);
  SendCommand(cmd::kFpgaLocation, run.port);
  Reply answer = ReadAnswer(run.port, cmd::kProbeReplyLen);
  FpgaLocation location;
  if (answer.Is(cmd::kFpgaLocationLow)) {
    location = kLowLocation;
  } else if (answer.Is(cmd::kFpgaLocationHigh)) {
    location = kHighLocation;
  } else {
    return RunEnd{RunOutcome::kFpgaLocationFailed, EndOrder::kStatusBoxAbortClose,
                  text::kFpgaLocationFailed, text::kFpgaLocationFailedBox, BoxStyle::kPlain};
  }
  run.host.Status(FormatText(text::kUsingFpgaLocation, answer.text), 1);

  const ImageRef& image = run.images.fpga;
  uint32_t base = location.first_sector * cmd::kSectorSize;
  // One sector more than the image fills, even when it fills its last one exactly.
  uint32_t sectors = (image.length >> 17) + 1;
  if (StepResult stop = StopIfRequested(run)) return stop;
  if (!EraseSectors(run.port, run.host, location.first_sector, sectors)) {
    return RunEnd{RunOutcome::kEraseFailed, EndOrder::kStatusBoxAbortClose, text::kEraseFailed,
                  text::kEraseFailedBox, BoxStyle::kPlain};
  }
  if (StepResult stop = StopIfRequested(run)) return stop;
  // A failed transfer is not an exit here: the checksum below finds what is missing.
  if (BlockTransfer(run.port, run.host, base, base + image.length, run.block_length(), image.data,
                    kSection1, 0, static_cast<int32_t>(image.length)) == kTransferStopped) {
    return Stopped();
  }

  run.host.Status(text::kVerifyingSection1, 1);
  run.host.Status(FormatText(text::kSectorCount, static_cast<int>(sectors)), 1);
  ChecksumAnswer sum = VerifyRange(run.port, base, image.length);
  if (!sum.Matches(run.expected.fpga)) {
    return RunEnd{RunOutcome::kChecksumFailed, EndOrder::kStatusBoxAbortClose,
                  ChecksumErrorLine(text::kVerifying, sum, run.expected.fpga), text::kChecksumBox,
                  BoxStyle::kError};
  }
  run.host.Status(text::kSection1Ok, 1);
  return std::nullopt;
}

}  // namespace

StepResult ProbeFpga(RunState& run) {
  SendCommand(cmd::kFpgaProbe, run.port);
  if (!ReadAnswer(run.port, cmd::kProbeReplyLen).Is(cmd::kOk)) run.force = true;
  SendCommand(cmd::kFpgaProbeEnd, run.port);
  return std::nullopt;
}

StepResult UpdateFpga(RunState& run) {
  if (FpgaDue(run)) {
    if (StepResult end = WriteFpga(run)) return end;
  }
  ShowSectionProgress(run.host, kSection1, 100);
  return std::nullopt;
}

}  // namespace halvex
