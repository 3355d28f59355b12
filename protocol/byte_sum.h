// ByteSum: the checksum of an image range, the same sum the unit reports in
// its "CS=%08x" answer: every byte taken as an unsigned 8-bit value, added in
// an unsigned 32-bit word that wraps. Reads n bytes; never blocks.
#pragma once

#include <cstdint>

namespace halvex {

uint32_t ByteSum(const uint8_t* bytes, uint32_t n);

}  // namespace halvex
