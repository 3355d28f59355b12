// The exchange primitives every protocol step is built from. They keep no
// state; each is given the port. All block the calling thread for their
// pauses (see CSerialPort) and waits.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/serial_port.h"

namespace halvex {

// Reply waits: up to 50 polls of 10 ms for the bytes asked for.
inline constexpr int kReplyPolls = 50;
inline constexpr uint32_t kReplyPollMs = 10;
// Drain: a 5 ms settling pause, then reads of at most 80 bytes until empty.
inline constexpr uint32_t kDrainSettleMs = 5;
inline constexpr uint32_t kDrainPiece = 80;
// ... or until this long has passed, so that a line that never stops sending
// cannot hold the run. What a unit still says when the run drains (the rest
// of an answer of at most 20 bytes, its answers to twenty wake bytes) is on
// the line within some 30 ms at the slowest speed, 14400 baud.
inline constexpr uint32_t kDrainLimitMs = 1000;

// Discards all waiting input after a short settling pause; gives up after
// kDrainLimitMs of input that does not stop. Returns at once when the port
// is interrupted (CSerialPort::Interrupted).
void DrainInput(CSerialPort& port);

// Handles at most one pending window message of the calling thread, dropping
// left and right mouse-button presses and releases. Never blocks. On
// platforms without a thread message queue it does nothing.
void PumpMessage();

// Sends a command text (never empty) with no terminator: the first character
// alone with PutByte, the rest in one Write.
void SendCommand(std::string_view text, CSerialPort& port);

// Waits up to 50 polls of 10 ms until n bytes are waiting, reads at most n
// into `buffer` and puts a zero byte after them. `buffer` must hold n + 1
// bytes. Returns the count read; 0 (and an empty text) when nothing came, and
// at once, reading nothing, when the port is interrupted.
int32_t ReadReply(char* buffer, CSerialPort& port, int32_t n);

}  // namespace halvex
