/*
 * Builds the exchange steps from one CSerialPort: DrainInput empties input, SendCommand writes a
 * command, ReadReply waits for and reads an answer. Every wait uses the port's clock and stops
 * once the port is interrupted.
 */
#include "serial/exchange.h"

#include <algorithm>

namespace halvex {

void DrainInput(CSerialPort& port) {
  if (port.Interrupted()) return;
  uint8_t discard[kDrainPiece];
  port.clock().SleepMs(kDrainSettleMs);
  // The give-up time is taken after the settling pause, so the limit bounds only the reading.
  uint64_t give_up_us = port.clock().NowUs() + uint64_t{kDrainLimitMs} * 1000;
  for (int32_t waiting = port.BytesWaiting();
       waiting > 0 && port.clock().NowUs() < give_up_us && !port.Interrupted();
       waiting = port.BytesWaiting()) {
    uint32_t piece = std::min<uint32_t>(static_cast<uint32_t>(waiting), kDrainPiece);
    if (port.Read(discard, piece) == 0) break;  // the device lied about its queue
  }
}

void SendCommand(std::string_view text, CSerialPort& port) {
  if (text.empty()) return;
  // Sent as two writes, each with its own pause: "AB" sleeps WritePauseMs(1) = 18 ms twice.
  port.PutByte(static_cast<uint8_t>(text[0]));
  if (text.size() > 1) {
    port.Write(reinterpret_cast<const uint8_t*>(text.data() + 1),
               static_cast<uint32_t>(text.size() - 1));
  }
}

int32_t ReadReply(char* buffer, CSerialPort& port, int32_t n) {
  int32_t waiting = port.BytesWaiting();
  for (int polls = 0; waiting < n && polls < kReplyPolls && !port.Interrupted(); ++polls) {
    PumpMessage();
    port.clock().SleepMs(kReplyPollMs);
    waiting = port.BytesWaiting();
  }
  // An interrupted wait reads nothing: its caller ends the run.
  if (waiting <= 0 || n <= 0 || port.Interrupted()) {
    buffer[0] = '\0';
    return 0;
  }
  uint32_t asked = static_cast<uint32_t>(std::min(waiting, n));
  uint32_t got = port.Read(reinterpret_cast<uint8_t*>(buffer), asked);
  // got never exceeds n, so the terminator stays within the n + 1 bytes the caller provides.
  buffer[got] = '\0';
  return static_cast<int32_t>(got);
}

}  // namespace halvex
