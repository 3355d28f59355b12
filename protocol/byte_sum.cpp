/*
 * Adds each byte into a 32-bit sum that wraps on overflow.
 */
#include "protocol/byte_sum.h"

namespace halvex {

uint32_t ByteSum(const uint8_t* bytes, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += bytes[i];
  return sum;
}

}  // namespace halvex
