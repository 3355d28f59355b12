// The NOR flash of the simulated unit: erased reads 0xFF, programming only
// clears bits, erasing works on whole sectors, addresses wrap at 16 MiB.
#include "sim/flash.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex::sim {
namespace {

constexpr uint32_t kSector = cmd::kSectorSize;

TEST(NorFlash, ProgrammingOnlyClearsBits) {
  struct Case {
    std::vector<uint8_t> writes;
    uint8_t reads;
  };
  for (const Case& c : {Case{{}, 0xFF},
                        {{0x5A}, 0x5A},
                        {{0x5A, 0xA5}, 0x00},
                        {{0xF0, 0x3C}, 0x30},
                        {{0x00, 0xFF}, 0x00},
                        {{0x81, 0x81}, 0x81}}) {
    NorFlash flash;
    for (uint8_t value : c.writes) flash.Program(0x123456, value);
    EXPECT_EQ(flash.Read(0x123456), c.reads);
  }
}

TEST(NorFlash, ErasingASectorLeavesItsNeighbours) {
  NorFlash flash;
  for (uint32_t address : {kSector - 1, kSector, 2 * kSector - 1, 2 * kSector}) {
    flash.Program(address, 0x00);
  }
  flash.EraseSector(1);
  EXPECT_EQ(flash.Read(kSector - 1), 0x00);
  EXPECT_TRUE(flash.IsErased(kSector, kSector));
  EXPECT_EQ(flash.Read(2 * kSector), 0x00);
  flash.EraseSector(NorFlash::kSectorCount);  // beyond the flash: nothing happens
  EXPECT_EQ(flash.Read(kSector - 1), 0x00);
}

TEST(NorFlash, SumsAcrossSectorsAndAroundTheEnd) {
  NorFlash flash;
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
  flash.Load(kFlashSize - 2, bytes, sizeof bytes);  // wraps: two at the end, two at 0
  EXPECT_EQ(flash.Read(0), 0x03);
  EXPECT_EQ(flash.Read(1), 0x04);
  EXPECT_EQ(flash.Sum(kFlashSize - 2, 4), 10u);
  EXPECT_EQ(flash.Sum(kFlashSize - 3, 6), 10u + 2 * 0xFF);
  EXPECT_EQ(flash.Sum(0, kFlashSize), 0xFFu * (kFlashSize - 4) + 10);
  EXPECT_FALSE(flash.IsErased(kFlashSize - 1, 2));
  EXPECT_TRUE(flash.IsErased(2, kFlashSize - 4));
  flash.Program(kFlashSize + 2, 0x00);  // the 24-bit address wraps
  EXPECT_EQ(flash.Read(2), 0x00);
}

TEST(NorFlash, ReadGivesTheStoredBytesAndFFWhereErased) {
  NorFlash flash;
  const uint8_t bytes[] = {0x10, 0x20};
  flash.Load(kSector - 1, bytes, sizeof bytes);
  uint8_t out[4];
  flash.Read(kSector - 2, out, sizeof out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xFF, 0x10, 0x20, 0xFF}));
}

}  // namespace
}  // namespace halvex::sim
