// The support trace's text: its header line and its entries, written by the
// console's --trace and read back by halvex-sim --replay and the field tests.
// It knows bytes, times and line settings, nothing of what the bytes mean.
// docs/trace-format.md describes it for people.
//
//   # halvex-trace 2; updater halvex-update 1.0.0.1; revision 042019; ...
//        0.000000 open /dev/ttyUSB0
//        0.000051 line 9600 baud, 8 data bits, parity none, 1 stop bit
//        0.000090 > 46                                               F
//        1.036802 < 4f 6b                                            Ok
//        9.120000 > data 4096 bytes, sum 0x0007a3f1
//       51.000000 close
//       51.000000 outcome success
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::trace {

// The format a header announces; a trace without a header is of format 1.
inline constexpr int kFormatVersion = 2;
// Bytes shown in one entry. A write of more than this many bytes (a block of
// image data) is written as its length and byte sum instead of its bytes, so
// that a trace carries no firmware.
inline constexpr uint32_t kBytesPerEntry = 16;

// What the header says about the run that made the trace. Fields a trace
// does not give are empty (speed 0).
struct Header {
  int version = 1;
  std::string updater;   // "halvex-update 1.0.0.1"
  std::string revision;  // the updater revision, "042019"
  std::string images;    // "test images, not firmware" or "the unit's firmware"
  std::string port;
  uint32_t speed = 0;
  std::string method;   // "auto" or "force"
  std::string run;      // "update", "identify" or "verify"
  std::string started;  // UTC, "2025-05-01T10:22:03Z"
  std::string clock;    // "system", or "virtual" for a run in virtual time
  std::string unit;     // who answered, when known: "simulated: --preset current-unit"
};

// The header line, newline included. Values are written as given; a "; "
// inside one would split it when read back.
std::string HeaderLine(const Header& header);

struct Entry {
  enum Kind {
    kOpen,  // text: the device name
    kOpenFailed,
    kLine,  // baud
    kClose,
    kSent,      // bytes written to the unit (one entry of at most kBytesPerEntry)
    kSentData,  // a write given as length and sum
    kReceived,  // bytes read from the unit
    kNote,      // a remark on the entry before ("short write: ...")
    kOutcome,   // text: how the run ended ("success", "checksum_failed", ...)
  };
  uint64_t at_us = 0;
  Kind kind = kNote;
  std::string bytes;             // kSent, kReceived
  uint32_t length = 0, sum = 0;  // kSentData
  uint32_t baud = 0;             // kLine
  std::string text;              // the entry's text after the time
  uint32_t line_number = 0;      // in the trace file, from 1
};

struct Trace {
  Header header;
  std::vector<Entry> entries;
};

// Reads a trace's text, with or without a header. False, with the line and
// why in `error`, at the first line that is neither an entry nor a comment
// (a line beginning with '#').
bool ParseTrace(std::string_view text, Trace* trace, std::string* error);
// ParseTrace on a file's contents; `error` also says when it cannot be read.
bool ReadTraceFile(const std::string& path, Trace* trace, std::string* error);

// What an entry begins with: the time in seconds with six decimals, right
// aligned, then a blank.
std::string EntryTime(uint64_t us);
// One entry's text after the time: `direction` ('>' or '<'), then up to
// kBytesPerEntry bytes in hexadecimal and as text.
std::string BytesText(char direction, const uint8_t* data, uint32_t n);
// The text of a write given as its length and byte sum.
std::string DataText(uint32_t length, uint32_t sum);
// The sum of the bytes as unsigned 8-bit values in a wrapping 32-bit word:
// the sum the unit reports for a range, so a data entry can be compared
// with a checksum answer.
uint32_t SumOf(const uint8_t* data, uint32_t n);

}  // namespace halvex::trace
