// The small exchanges the update run is built from: each sends one command
// sequence of the unit's command set and reads its answer. All block the
// calling thread for their write pauses and reply waits (see serial/exchange.h);
// the port belongs to the caller. A port that is interrupted (its device gone,
// or a stop asked for: CSerialPort::Interrupted) ends every wait at once, and
// what the exchange then returns means nothing: the caller asks the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/commands.h"
#include "protocol/reports.h"
#include "serial/serial_port.h"

namespace halvex {

// The longest reply the run asks for: the link check's 20 bytes.
inline constexpr int32_t kLongestReply = cmd::kLinkReplyLen;

// A reply as it was read: `count` bytes, with a zero byte after them. The
// bytes are whatever the line delivered and may hold zero bytes themselves.
struct Reply {
  char text[kLongestReply + 1] = {};
  int32_t count = 0;

  std::string_view view() const { return {text, static_cast<size_t>(count)}; }
  // Exact comparison over everything read: "Ok" followed by any byte is not "Ok".
  bool Is(std::string_view expected) const { return view() == expected; }
};

// ReadReply of up to `n` bytes (at most kLongestReply), with its wait.
Reply ReadAnswer(CSerialPort& port, int32_t n);

// The link check: 'e', then a reply of up to 20 bytes. True only for exactly
// "Ok". Costs the full reply wait (about 0.5 s) even when it passes.
bool CheckLink(CSerialPort& port);

// Reads the four flash bytes at `address`: "A%06X", "L000008", 'R', and a reply
// of up to 8 characters (their hexadecimal text). The unit may send more; the
// caller drains before its next command.
Reply ReadFlash(CSerialPort& port, uint32_t address);

// Erases `count` sectors from `first_sector`: "L%06X", "S79%02X%02x", then one
// byte at a time until 'K', reporting every other byte as erase progress.
// Fails after 35 silent rounds in a row (a round is one reply wait and 40 ms),
// once it has taken 60 s a sector and 60 s more, or at the progress byte
// after 256 a sector and 256 more (protocol/commands.h says why); a byte
// already waiting is read before the time is looked at. After the 'K' it
// sleeps the 5 x 1000 ms the unit needs before its next command. Returns true
// when the unit confirmed the erase; false when interrupted.
bool EraseSectors(CSerialPort& port, ExchangeReports& reports, uint32_t first_sector,
                  uint32_t count);

// The unit's answer to 'C'. `value` is empty when the answer was not "CS="
// followed by hexadecimal digits; `reply` is what came, for the status line.
struct ChecksumAnswer {
  Reply reply;
  std::optional<uint32_t> value;

  // True only for a parsed value equal to `expected`.
  bool Matches(uint32_t expected) const { return value && *value == expected; }
};

// The first half of a range check: "L%06X" with `length`, "A%06X" with
// `address`, then 'C'. Some callers report a status line before the answer.
void RequestChecksum(CSerialPort& port, uint32_t address, uint32_t length);
// The second half: sleeps 1000 ms, reads up to 11 bytes and parses "CS=%8x".
// Interrupted, it reads nothing.
ChecksumAnswer ReadChecksum(CSerialPort& port);
// Both halves at once.
ChecksumAnswer VerifyRange(CSerialPort& port, uint32_t address, uint32_t length);

// Has the unit copy `length` bytes from `source` to `destination`: "A%06X",
// "a%06X", "L%06X", "G39". No reply is read and nothing is awaited; the unit
// copies on its own.
void CopyRange(CSerialPort& port, uint32_t destination, uint32_t source, uint32_t length);

}  // namespace halvex
