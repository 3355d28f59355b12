// Steps 11 and 12: the interface chip images, an erase pass and then a write
// pass, each over rx, tx and ntx.
#include "base/text.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/block_transfer.h"
#include "protocol/exchanges.h"

namespace halvex {

namespace {

// The version the unit reports for a chip that holds `bytes`: their eight
// half-bytes as decimal digits (01 00 21 00 is 1002100).
constexpr int32_t VersionNumber(const ChipVersionBytes& bytes) {
  int32_t number = 0;
  for (uint8_t byte : bytes) number = number * 100 + (byte >> 4) * 10 + (byte & 0x0F);
  return number;
}

}  // namespace

const Chip kChips[3] = {
    {"rx", "Rx", text::kRxVersion, &Images::rx, &RunState::rxlen, &ExpectedSums::rx, 0x3E,
     VersionNumber(release::kRx.version)},
    {"tx", "Tx", text::kTxVersion, &Images::tx, &RunState::txlen, &ExpectedSums::tx, 0x41,
     VersionNumber(release::kTx.version)},
    {"ntx", "nTx", text::kNtxVersion, &Images::ntx, &RunState::ntxlen, &ExpectedSums::ntx, 0x44,
     VersionNumber(release::kNtx.version)},
};

namespace {

bool Current(const RunState& run, const Chip& chip) {
  return run.*chip.state == kChipCurrent;
}

RunEnd EraseFailed(const Chip& chip) {
  return {RunOutcome::kEraseFailed, EndOrder::kStatusBoxAbortClose,
          FormatText(text::kChipEraseFailed, chip.title),
          FormatText(text::kChipEraseFailedBox, chip.title), BoxStyle::kPlain};
}

RunEnd DownloadFailed(const Chip& chip) {
  return {RunOutcome::kDownloadFailed, EndOrder::kAbortCloseStatusBox,
          FormatText(text::kChipDownloadFailed, chip.name), text::kDownloadFailedBox,
          BoxStyle::kError};
}

RunEnd ChecksumFailed(const RunState& run, const Chip& chip, const ChecksumAnswer& sum) {
  return {RunOutcome::kChecksumFailed, EndOrder::kStatusBoxAbortClose,
          ChecksumErrorLine(FormatText(text::kOnChipChecksum, chip.name), sum,
                            run.expected.*chip.expected),
          text::kChecksumBox, BoxStyle::kError};
}

}  // namespace

bool ChipDue(uint32_t state, bool force) {
  return state != kChipCurrent || force;
}

StepResult EraseChips(RunState& run) {
  for (const Chip& chip : kChips) {
    if (!ChipDue(run.*chip.state, run.force)) continue;
    if (StepResult stop = StopIfRequested(run)) return stop;
    run.host.Status(FormatText(text::kChipState, chip.name, run.*chip.state), 1);
    run.host.Status(FormatText(text::kErasingChip, chip.name), 1);
    bool erased = EraseSectors(run.port, run.reports, chip.first_sector, kChipSectors);
    if (StepResult end = Interrupted(run, EraseFailed(chip))) return end;
    if (!erased) return EraseFailed(chip);
  }
  return std::nullopt;
}

StepResult WriteChips(RunState& run) {
  const uint32_t section0_sent = run.images.section0.length - kBootSectorBytes;
  for (const Chip& chip : kChips) {
    bool current = Current(run, chip);
    // A forced current chip was erased above, so it is written again in either
    // write mode, and verified like the others: a rewrite that went wrong
    // must not pass for a success. Its log stays that of a forced chip,
    // without the "extra len" and OK lines; only a mismatch is reported.
    if (!ChipDue(run.*chip.state, run.force)) continue;
    if (!current) run.host.Status(FormatText(text::kStartDownloadingChip, chip.title), 1);

    if (StepResult stop = StopIfRequested(run)) return stop;
    run.host.Writing(chip.name);
    const ImageRef& image = run.images.*chip.image;
    uint32_t base = ChipBase(chip);
    run.bytes_sent += image.length;
    TransferResult result = BlockTransfer(run.port, run.reports, base, base + image.length,
                                          run.block_length(), image.data, kSection0, 0,
                                          static_cast<int32_t>(run.bytes_sent + section0_sent));
    if (StepResult end = Interrupted(run, DownloadFailed(chip))) return end;
    if (result != kTransferDone) return DownloadFailed(chip);

    RequestChecksum(run.port, base, image.length);
    if (!current) {
      run.host.Status(FormatText(text::kExtraLength, static_cast<int>(run.bytes_sent)), 1);
    }
    ChecksumAnswer sum = ReadChecksum(run.port);
    if (StepResult end = Interrupted(run, ChecksumFailed(run, chip, sum))) return end;
    if (!sum.Matches(run.expected.*chip.expected)) return ChecksumFailed(run, chip, sum);
    if (!current) run.host.Status(FormatText(text::kChipOk, chip.name), 1);
  }
  return std::nullopt;
}

}  // namespace halvex
