/*
 * Each exchange writes its setup commands with SendCommand and any single command byte with
 * SendByte, then reads the unit's answer through ReadAnswer into a fixed Reply. The port is the
 * only shared state, so the unit receives the setup commands in the order they are written here,
 * before the command byte. EraseSectors is the one loop: it polls single bytes until a 'K',
 * silence, a deadline or too many progress bytes. Range checks are split into a request and a read
 * so a caller can act between them.
 */
#include "protocol/exchanges.h"

#include <algorithm>
#include <cstdio>

#include "protocol/replies.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

void SendByte(CSerialPort& port, char byte) {
  port.PutByte(static_cast<uint8_t>(byte));
}

}  // namespace

Reply ReadAnswer(CSerialPort& port, int32_t n) {
  Reply reply;
  // Clamping keeps the request within text's kLongestReply bytes, so the buffer's last byte is
  // never asked for; a negative n asks for nothing.
  reply.count = ReadReply(reply.text, port, std::clamp<int32_t>(n, 0, kLongestReply));
  return reply;
}

bool CheckLink(CSerialPort& port) {
  SendByte(port, cmd::kLinkCheck);
  return ReadAnswer(port, cmd::kLinkReplyLen).Is(cmd::kOk);
}

Reply ReadFlash(CSerialPort& port, uint32_t address) {
  SendCommand(cmd::SetAddress(address), port);
  SendCommand(cmd::SetLength(cmd::kFlashReadLen), port);
  SendByte(port, cmd::kReadFlash);
  return ReadAnswer(port, cmd::kFlashReadLen);
}

bool EraseSectors(CSerialPort& port, ExchangeReports& reports, uint32_t first_sector,
                  uint32_t count) {
  SendCommand(cmd::SetLength(count), port);
  SendCommand(cmd::Erase(first_sector), port);
  // With count 2 and the header's 60 s limits, the deadline is (2 × 60 + 60) s, or 180,000,000 µs,
  // from now; the product is taken in 64 bits so a large count cannot wrap.
  const uint64_t give_up_us =
      port.clock().NowUs() +
      (uint64_t{count} * cmd::kEraseSectorLimitMs + cmd::kEraseLimitExtraMs) * 1000;
  const uint64_t most_progress = (uint64_t{count} + 1) * cmd::kEraseProgressPerSector;
  int erased = 0;
  int idle = 0;
  while (idle < cmd::kEraseIdleRounds) {
    Reply reply = ReadAnswer(port, cmd::kEraseReplyLen);
    if (port.Interrupted()) return false;
    if (reply.Is(cmd::kEraseDone)) {
      for (int i = 0; i < cmd::kEraseSettleCount; ++i) {
        if (!port.Pause(cmd::kEraseSettleMs)) return false;
      }
      return true;
    }
    if (reply.count > 0) {
      // A byte is checked before it is counted: with most_progress M, bytes 0 to M−1 are reported
      // and the one after them fails.
      if (static_cast<uint64_t>(erased) == most_progress) return false;  // a flood, no erase
      reports.EraseProgress(erased);
      ++erased;
      // A byte resets idle, and this round's ++idle then makes it 1, so kEraseIdleRounds counts
      // rounds since the last byte, not rounds in total.
      idle = 0;
    }
    // Only after the read: a 'K' already waiting when the time is up is taken.
    if (port.clock().NowUs() >= give_up_us) return false;
    port.clock().SleepMs(cmd::kErasePollMs);
    ++idle;
  }
  return false;
}

void RequestChecksum(CSerialPort& port, uint32_t address, uint32_t length) {
  SendCommand(cmd::SetLength(length), port);
  SendCommand(cmd::SetAddress(address), port);
  SendByte(port, cmd::kChecksum);
}

ChecksumAnswer ReadChecksum(CSerialPort& port) {
  ChecksumAnswer answer;
  // When the pause is interrupted, the answer keeps its empty reply and has no value.
  if (!port.Pause(cmd::kChecksumWaitMs)) return answer;
  answer.reply = ReadAnswer(port, cmd::kChecksumReplyLen);
  answer.value = ParseChecksum(answer.reply.view());
  return answer;
}

ChecksumAnswer VerifyRange(CSerialPort& port, uint32_t address, uint32_t length) {
  RequestChecksum(port, address, length);
  return ReadChecksum(port);
}

void CopyRange(CSerialPort& port, uint32_t destination, uint32_t source, uint32_t length) {
  SendCommand(cmd::SetAddress(destination), port);
  SendCommand(cmd::SetSecondAddress(source), port);
  SendCommand(cmd::SetLength(length), port);
  SendCommand(cmd::kCopy, port);
}

}  // namespace halvex
