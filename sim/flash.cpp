/*
 * Models the flash as one optional buffer per sector: Writable allocates a buffer on the first
 * write, and EraseSector frees it, so a null slot stands for a sector of all 0xFF. Every
 * multi-byte operation goes through ForEachPiece, which splits a range at sector borders and wraps
 * it at the end of the flash. Reads, sums and erase checks therefore treat null sectors as 0xFF
 * without allocating them.
 */
#include "sim/flash.h"

#include <algorithm>
#include <cstring>

namespace halvex::sim {
namespace {

// This works as a mask because the flash size is a power of two, so 0x1000010 & mask gives 0x10.
constexpr uint32_t kAddressMask = kFlashSize - 1;

// Calls visit(sector, offset in sector, count) for the pieces of
// [address, address + n) in order, wrapping at the end of the flash.
template <typename Visit>
void ForEachPiece(uint32_t address, uint32_t n, Visit visit) {
  while (n > 0) {
    // The address is masked on each pass, so a range that runs past the end continues at 0. From
    // 0xFFFFFF with n = 2, the first piece is the last byte of the last sector and the second is
    // byte 0 of sector 0.
    address &= kAddressMask;
    uint32_t offset = address % cmd::kSectorSize;
    uint32_t count = std::min(n, cmd::kSectorSize - offset);
    visit(address / cmd::kSectorSize, offset, count);
    address += count;
    n -= count;
  }
}

}  // namespace

void NorFlash::EraseSector(uint32_t sector) {
  if (sector < kSectorCount) sectors_[sector].reset();
}

NorFlash::Sector& NorFlash::Writable(uint32_t sector) {
  std::unique_ptr<Sector>& held = sectors_[sector];
  if (!held) {
    held = std::make_unique<Sector>();
    held->fill(0xFF);
  }
  return *held;
}

void NorFlash::Program(uint32_t address, uint8_t value) {
  // Returning early also keeps a blank sector unallocated, since Writable would otherwise create a
  // buffer for a write that changes nothing.
  if (value == 0xFF) return;  // clears no bit
  address &= kAddressMask;
  Writable(address / cmd::kSectorSize)[address % cmd::kSectorSize] &= value;
}

void NorFlash::Load(uint32_t address, const uint8_t* data, uint32_t n) {
  ForEachPiece(address, n, [&](uint32_t sector, uint32_t offset, uint32_t count) {
    std::memcpy(Writable(sector).data() + offset, data, count);
    data += count;
  });
}

uint8_t NorFlash::Read(uint32_t address) const {
  address &= kAddressMask;
  const std::unique_ptr<Sector>& sector = sectors_[address / cmd::kSectorSize];
  return sector ? (*sector)[address % cmd::kSectorSize] : 0xFF;
}

void NorFlash::Read(uint32_t address, uint8_t* out, uint32_t n) const {
  ForEachPiece(address, n, [&](uint32_t sector, uint32_t offset, uint32_t count) {
    if (sectors_[sector]) {
      std::memcpy(out, sectors_[sector]->data() + offset, count);
    } else {
      std::memset(out, 0xFF, count);
    }
    out += count;
  });
}

uint32_t NorFlash::Sum(uint32_t address, uint32_t n) const {
  uint32_t sum = 0;
  ForEachPiece(address, n, [&](uint32_t sector, uint32_t offset, uint32_t count) {
    if (!sectors_[sector]) {
      sum += 0xFFu * count;
      return;
    }
    const uint8_t* bytes = sectors_[sector]->data() + offset;
    for (uint32_t i = 0; i < count; ++i) sum += bytes[i];
  });
  return sum;
}

bool NorFlash::IsErased(uint32_t address, uint32_t n) const {
  bool erased = true;
  ForEachPiece(address, n, [&](uint32_t sector, uint32_t offset, uint32_t count) {
    if (!erased || !sectors_[sector]) return;
    const uint8_t* bytes = sectors_[sector]->data() + offset;
    erased = std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0xFF; });
  });
  return erased;
}

}  // namespace halvex::sim
