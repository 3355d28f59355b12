// Parsers of the unit's replies. Each takes the reply exactly as read (its
// bytes and count, which may hold anything the line delivered), never reads
// past it, and never treats a byte of it as a format.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvex {

// The answer to "I": "%6x.%2x.%4x", revision, device id and serial number.
struct Identity {
  uint32_t revision = 0;   // six hexadecimal digits, MMDDYY
  uint32_t device_id = 0;  // two hexadecimal digits
  uint32_t serial = 0;     // four hexadecimal digits, shown in decimal
  int fields = 0;          // how many of the three were found, in order; 0 where one is missing
};

// Parses up to six, two and four hexadecimal digits separated by points. Stops
// at the first field that is missing; the fields after it stay 0.
Identity ParseIdentity(std::string_view reply);

// The answer to 'C': "CS=" followed by one to eight hexadecimal digits (either
// case). Empty when the reply does not start that way.
std::optional<uint32_t> ParseChecksum(std::string_view reply);

// The answer to 'R' as a chip version: the first eight characters read as
// decimal digits (value × 10 + (c − '0'), no check that c is a digit; wraps
// like 32-bit arithmetic). `complete` is false when fewer than eight came, and
// then the value is that of the characters that did.
struct ChipVersion {
  int32_t value = 0;
  bool complete = false;
};
ChipVersion ParseChipVersion(std::string_view reply);

}  // namespace halvex
