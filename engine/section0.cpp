// Steps 10, 13, 14 and 15: section 0 (the main firmware). Its area is erased
// before the chip images; it is written, verified, copied home in scratch
// mode, and the run completes.
#include "base/text.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/block_transfer.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

constexpr uint32_t kScratchSector = 0x58;  // the scratch area the unit copies from

uint32_t FirstSector(const RunState& run) {
  return run.mode == WriteMode::kScratch ? kScratchSector : kSection0HomeSector;
}
uint32_t Address(const RunState& run) {
  return FirstSector(run) * cmd::kSectorSize;
}
// The bytes sent: the image less its boot sector.
uint32_t SentLength(const RunState& run) {
  return run.images.section0.length - kBootSectorBytes;
}

RunEnd EraseFailed() {
  return {RunOutcome::kEraseFailed, EndOrder::kStatusBoxAbortClose, text::kEraseFailed,
          text::kEraseFailedBox, BoxStyle::kPlain};
}

RunEnd DownloadFailed() {
  return {RunOutcome::kDownloadFailed, EndOrder::kAbortCloseStatusBox,
          text::kSection0DownloadFailed, text::kDownloadFailedBox, BoxStyle::kError};
}

// Its status line and box, and no 'X'.
RunEnd ChecksumFailed(const RunState& run, const ChecksumAnswer& sum) {
  return {RunOutcome::kChecksumFailed, EndOrder::kStatusBoxClose,
          ChecksumErrorLine(text::kVerifying, sum, run.expected.section0), text::kChecksumBox,
          BoxStyle::kError};
}

}  // namespace

StepResult EraseSection0(RunState& run) {
  bool scratch = run.mode == WriteMode::kScratch;
  run.host.Status(scratch ? text::kSection0Scratch : text::kSection0Direct, 1);
  uint32_t first = FirstSector(run);
  // The image's sectors less the boot sector.
  uint32_t count = run.images.section0.length / cmd::kSectorSize;
  run.host.Status(FormatText(text::kErasingSectors, static_cast<int>(first),
                             static_cast<int>(first + count - 1)),
                  1);
  bool erased = EraseSectors(run.port, run.reports, first, count);
  if (StepResult end = Interrupted(run, EraseFailed())) return end;
  if (!erased) return EraseFailed();
  return std::nullopt;
}

StepResult WriteSection0(RunState& run) {
  uint32_t address = Address(run);
  uint32_t length = SentLength(run);
  run.host.Status(FormatText(text::kStartDownloadingAt, address), 1);
  if (StepResult stop = StopIfRequested(run)) return stop;
  run.host.Writing("section 0");
  TransferResult result = BlockTransfer(
      run.port, run.reports, address, address + length, run.block_length(),
      run.images.section0.data + kBootSectorBytes, kSection0, static_cast<int32_t>(run.bytes_sent),
      static_cast<int32_t>(run.bytes_sent + length));
  if (StepResult end = Interrupted(run, DownloadFailed())) return end;
  if (result != kTransferDone) return DownloadFailed();
  // Section 0 is the last image. Its check takes some 1.5 s and leaves the
  // unit whole, and once it has passed the run finishes with the copy and
  // "Z97", which take well under a second: a stop that comes from now on is
  // not honoured.
  run.port.SetStopRequest({});
  run.host.Status(text::kVerifyingSection0, 1);
  ChecksumAnswer sum = VerifyRange(run.port, address, length);
  if (StepResult end = Interrupted(run, ChecksumFailed(run, sum))) return end;
  if (!sum.Matches(run.expected.section0)) return ChecksumFailed(run, sum);
  run.host.Status(text::kSection0Ok, 1);
  return std::nullopt;
}

StepResult CopyFromScratch(RunState& run) {
  if (run.mode != WriteMode::kScratch) return std::nullopt;
  run.host.Status(text::kPerformCopy, 1);
  // The unit copies on its own while "Z97" follows at once: nothing is read
  // or awaited here, as the unit may be erasing and writing its home sectors
  // while further bytes arrive.
  CopyRange(run.port, kSection0HomeSector * cmd::kSectorSize, kScratchSector * cmd::kSectorSize,
            SentLength(run));
  // No exit of its own: a unit lost meanwhile ends the run as at the connection.
  return Interrupted(run, ConnectionLost());
}

RunEnd Complete(RunState& run) {
  SendCommand(cmd::kFinish, run.port);
  if (StepResult end = Interrupted(run, ConnectionLost())) return *end;
  ShowSectionProgress(run.host, kSection0, 100);
  run.host.Status(text::kSection0Complete, 1);
  run.port.Close();
  run.host.Status(text::kTotalComplete, 1);
  return {RunOutcome::kSuccess, EndOrder::kBox, "", text::kSuccessBox, BoxStyle::kPlain};
}

}  // namespace halvex
