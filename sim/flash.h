// The unit's 16 MiB NOR flash: erased bytes read 0xFF, erasing works on whole
// 128 KiB sectors, and programming can only clear bits, so a byte written over
// data that was not erased first reads back as the AND of both. Sectors are
// held only once written, so a blank flash costs next to no memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "protocol/commands.h"

namespace halvex::sim {

inline constexpr uint32_t kFlashSize = 0x1000000;

class NorFlash {
 public:
  static constexpr uint32_t kSectorCount = kFlashSize / cmd::kSectorSize;

  // Sets every byte of `sector` to 0xFF; sectors beyond the flash are ignored.
  void EraseSector(uint32_t sector);
  // Programs one byte: the stored byte becomes stored & value. Addresses wrap
  // at 16 MiB, as the unit's 24-bit address registers do.
  void Program(uint32_t address, uint8_t value);
  // Stores bytes as they are, erased or not: how a unit leaves the factory.
  void Load(uint32_t address, const uint8_t* data, uint32_t n);

  uint8_t Read(uint32_t address) const;
  void Read(uint32_t address, uint8_t* out, uint32_t n) const;
  // The sum of n bytes from `address` as unsigned 8-bit values, wrapping in 32 bits.
  uint32_t Sum(uint32_t address, uint32_t n) const;
  // True when all n bytes from `address` are 0xFF.
  bool IsErased(uint32_t address, uint32_t n) const;

 private:
  using Sector = std::array<uint8_t, cmd::kSectorSize>;
  Sector& Writable(uint32_t sector);
  std::array<std::unique_ptr<Sector>, kSectorCount> sectors_;  // null: erased
};

}  // namespace halvex::sim
