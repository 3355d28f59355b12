/*
 * Converts between raw fuzzer bytes and a timed script of the unit's bytes, and plays that script
 * onto a virtual line. ChoiceOf and ChoiceByte map one byte to a method and speed and back.
 * ParseScript turns per-record delays into absolute times, and WriteScript turns absolute times
 * back into delays. ScriptedUnit::Advance sends each piece once its time has come.
 */
#include "fuzz/unit_script.h"

namespace halvex::fuzz {
namespace {

constexpr size_t kDelayBytes = 4;
constexpr size_t kMaxPiece = 255;
constexpr uint32_t kClosedPortBaud = 9600;
constexpr uint32_t kSpeeds[] = {230400, 115200, 57600, 14400};

}  // namespace

RunChoice ChoiceOf(uint8_t byte) {
  // Bit 0 picks the method and bits 1 and 2 pick the speed: for example 0x05 gives force at
  // kSpeeds[2], 57600.
  return {byte & 1 ? kMethodForce : kMethodAuto, kSpeeds[(byte >> 1) & 3]};
}

uint8_t ChoiceByte(Method method, uint32_t speed) {
  uint8_t byte = static_cast<uint8_t>(method & 1);
  for (uint8_t i = 0; i < 4; ++i) {
    // A speed not in kSpeeds leaves bits 1 and 2 clear, so ChoiceOf reads it back as 230400.
    if (kSpeeds[i] == speed) byte |= static_cast<uint8_t>(i << 1);
  }
  return byte;
}

std::vector<TimedBytes> ParseScript(const uint8_t* data, size_t size) {
  std::vector<TimedBytes> script;
  uint64_t at = 0;
  size_t i = 0;
  // Needs room for a whole five-byte header; fewer trailing bytes are ignored.
  while (i + kDelayBytes + 1 <= size) {
    uint32_t delay = 0;
    for (size_t k = 0; k < kDelayBytes; ++k) delay = delay << 8 | data[i + k];
    size_t length = data[i + kDelayBytes];
    i += kDelayBytes + 1;
    // A length running past the input drops this record and ends the script; earlier records are
    // kept.
    if (i + length > size) break;
    // Delays accumulate: delays 10, 0 and 5 give times 10, 10 and 15.
    at += delay;
    script.push_back({at, std::string(reinterpret_cast<const char*>(data + i), length)});
    i += length;
  }
  return script;
}

std::string WriteScript(const std::vector<TimedBytes>& sent) {
  std::string out;
  uint64_t last = 0;
  for (const TimedBytes& piece : sent) {
    for (size_t from = 0; from < piece.bytes.size(); from += kMaxPiece) {
      std::string part = piece.bytes.substr(from, kMaxPiece);
      // Only a piece's first part carries the gap. A 600-byte piece goes out as 255, 255 and 90
      // bytes, the last two with delay 0.
      uint64_t delay = from == 0 ? piece.at_us - last : 0;
      // Writes the delay's low four bytes, most significant first.
      for (size_t k = kDelayBytes; k-- > 0;) out.push_back(static_cast<char>(delay >> (8 * k)));
      out.push_back(static_cast<char>(part.size()));
      out += part;
    }
    last = piece.at_us;
  }
  return out;
}

uint32_t ScriptedUnit::Baud() const {
  uint32_t baud = line_ ? line_->port_baud() : 0;
  // No attached line, or a port reporting 0, gives 9600.
  return baud ? baud : kClosedPortBaud;
}

void ScriptedUnit::Advance(uint64_t now_us, VirtualLine& line) {
  // next_ only moves forward, so a repeated call never resends a piece; each piece goes out at its
  // scripted time, not at now_us.
  for (; next_ < script_.size() && script_[next_].at_us <= now_us; ++next_) {
    line.PeerSend(script_[next_].at_us, script_[next_].bytes);
  }
}

}  // namespace halvex::fuzz
