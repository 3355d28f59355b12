#include "protocol/block_transfer.h"

#include <algorithm>
#include <cstring>

#include "protocol/commands.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

// Progress is shown after every fifth block, for the block before it.
constexpr int kBlocksPerProgress = 5;
// Downloads end on an even address: an odd end gets this byte.
constexpr uint8_t kPadByte = 0x00;
// After a short write the unit still waits for the rest of its block: one of
// these per block byte completes it, and the unit takes any left over as link
// checks.
constexpr uint8_t kFiller = cmd::kLinkCheck;

// `done` bytes of this range plus `offset` of `total`. The fraction is held in
// single precision before the percentage is taken, so 0.9 shows as 89.
int Percent(uint32_t done, int32_t offset, int32_t total) {
  float fraction = static_cast<float>((static_cast<double>(done) + offset) / total);
  if (!(fraction <= 1.0f)) fraction = 1.0f;  // beyond the total, or no total at all
  return static_cast<int>(static_cast<double>(fraction) * 100.0);
}

}  // namespace

TransferResult BlockTransfer(CSerialPort& port, ExchangeReports& reports, uint32_t start,
                             uint32_t end, uint32_t block_length, const uint8_t* data,
                             Section section, int32_t progress_offset, int32_t progress_total) {
  if (block_length == 0 || block_length > kMaxBlockLength) return kTransferFailed;
  uint8_t block[kMaxBlockLength];
  const uint32_t data_end = end;

  SendCommand(cmd::SetLength(block_length), port);
  if (end & 1) ++end;
  int blocks = 0;
  for (uint32_t address = start; address < end; address += block_length) {
    if (port.Interrupted()) return kTransferInterrupted;
    if (end - address < block_length) {
      block_length = end - address;
      SendCommand(cmd::SetLength(block_length), port);
    }
    SendCommand(cmd::SetAddress(address), port);
    SendCommand(cmd::kDownload, port);

    uint32_t image_bytes = address < data_end ? std::min(block_length, data_end - address) : 0;
    std::memcpy(block, data + (address - start), image_bytes);
    std::memset(block + image_bytes, kPadByte, block_length - image_bytes);
    if (port.Write(block, block_length) != block_length) {
      if (port.gone()) return kTransferInterrupted;
      reports.ShortWrite();
      for (uint32_t i = 0; i < block_length; ++i) {
        if (port.Interrupted()) return kTransferInterrupted;
        port.PutByte(kFiller);
      }
      return kTransferFailed;
    }

    if (++blocks == kBlocksPerProgress) {
      blocks = 0;
      reports.TransferProgress(section, Percent(address - start, progress_offset, progress_total));
    }
  }
  return kTransferDone;
}

}  // namespace halvex
