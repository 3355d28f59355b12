#include "protocol/byte_sum.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex {
namespace {

TEST(ByteSum, AddsBytesAsUnsigned) {
  const uint8_t bytes[] = {0xFF, 0xFF, 0x01};
  EXPECT_EQ(ByteSum(bytes, 3), 0x1FFu);
  EXPECT_EQ(ByteSum(bytes, 0), 0u);
}

TEST(ByteSum, WrapsModulo2To32) {
  // 16,843,010 x 255 = 2^32 + 254: the smallest run of 0xFF bytes that wraps.
  const std::vector<uint8_t> bytes(16'843'010, 0xFF);
  EXPECT_EQ(ByteSum(bytes.data(), static_cast<uint32_t>(bytes.size())), 254u);
}

}  // namespace
}  // namespace halvex
