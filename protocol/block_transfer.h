// BlockTransfer: writes one range of an image into the unit's flash, block by
// block, and moves one progress bar as it goes. It reads nothing from the
// unit; the caller verifies the range with the checksum exchange afterwards.
// Blocks the calling thread for the pause of every write: some 211 ms per
// block of 18 bytes or more.
#pragma once

#include <cstdint>

#include "protocol/reports.h"
#include "serial/serial_port.h"

namespace halvex {

enum TransferResult : int { kTransferFailed = 0, kTransferDone = 1, kTransferInterrupted = 2 };

// The size of the transfer's block buffer: the longest block it sends.
inline constexpr uint32_t kMaxBlockLength = 4096;

// Sends the unit addresses [start, end) from `data` (data[0] goes to start) in
// blocks of `block_length` (1 to kMaxBlockLength): "L%06X" with the block
// length, then per block "A%06X", "D" and the block's bytes, with a second
// "L%06X" before a shorter last block. An odd end gets one pad byte 0x00 at
// address end; `data` is never read past data[end - start - 1].
// Every fifth block it reports the share of progress_total reached, counting
// progress_offset bytes as already done, as the section's progress.
// Returns kTransferDone when every block went out whole. Returns
// kTransferFailed after a short write, having reported it and sent one 'e'
// per byte of that block so that the unit's pending download completes; also,
// with nothing sent, for a block length out of range. Returns
// kTransferInterrupted, sending nothing more, when the port is interrupted
// (CSerialPort::Interrupted): a stop asked for before a block or during the
// filler bytes, or the device gone, which gets no filler bytes. A block once
// begun is sent whole, so that the unit takes whatever follows as a command.
TransferResult BlockTransfer(CSerialPort& port, ExchangeReports& reports, uint32_t start,
                             uint32_t end, uint32_t block_length, const uint8_t* data,
                             Section section, int32_t progress_offset, int32_t progress_total);

}  // namespace halvex
