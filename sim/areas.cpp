/*
 * Builds the table of flash areas from this build's images and lets the simulated unit write one
 * of four contents into an area and later tell which one it holds. The old content is derived
 * rather than stored: OldByte yields the image byte, flipped at every 4 KiB-aligned offset and
 * replaced by the older version bytes in chip areas. FillArea and Classify therefore agree byte
 * for byte.
 */
#include "sim/areas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "images/images.h"

namespace halvex::sim {
namespace {

constexpr uint32_t kBootSectorLength = cmd::kSectorSize;
constexpr uint8_t kOldChipVersion[4] = {0x01, 0x00, 0x00, 0x00};
// An older release differs from this build's image in one byte of every 4 KiB
// (and, for a chip, in its version), so every block of it is told apart.
constexpr uint32_t kOldMarkStride = 0x1000;
constexpr uint8_t kOldMark = 0x5A;

bool IsChip(AreaId id) {
  return id == AreaId::kRx || id == AreaId::kTx || id == AreaId::kNtx;
}

uint8_t OldByte(const AreaSpan& area, uint32_t offset) {
  // Unsigned: below the version offset version_at wraps to a huge value, which the offset test
  // rules out; offset 0xDE17 in a chip area gives version_at 1.
  uint32_t version_at = offset - kChipVersionOffset;
  if (IsChip(area.id) && offset >= kChipVersionOffset && version_at < sizeof kOldChipVersion) {
    return kOldChipVersion[version_at];
  }
  uint8_t byte = area.image[offset];
  // Offsets that are multiples of 0x1000, offset 0 included, are flipped by the mark; all other
  // bytes match the image.
  return offset % kOldMarkStride == 0 ? static_cast<uint8_t>(byte ^ kOldMark) : byte;
}

}  // namespace

const char* ContentName(Content content) {
  switch (content) {
    case Content::kBlank:
      return "blank";
    case Content::kOld:
      return "old";
    case Content::kCurrent:
      return "current";
    case Content::kOther:
      return "other";
  }
  // Reached only for a value outside the enumerators.
  return "other";
}

bool ParseContent(std::string_view name, Content* content) {
  for (Content c : {Content::kBlank, Content::kOld, Content::kCurrent, Content::kOther}) {
    if (name == ContentName(c)) {
      *content = c;
      return true;
    }
  }
  return false;
}

bool Bootable(Content boot_sector, Content section0) {
  return boot_sector == Content::kCurrent &&
         (section0 == Content::kCurrent || section0 == Content::kOld);
}

std::array<AreaSpan, kAreaCount> AreaSpans(uint32_t fpga_address) {
  Images images = BindImages();
  // The section 0 home and scratch areas share the part of the section 0 image after its first
  // sector; the boot sector gets that first sector, at address 0.
  const uint8_t* section0_rest = images.section0.data + kBootSectorLength;
  uint32_t section0_rest_length = images.section0.length - kBootSectorLength;
  return {{
      {AreaId::kBootSector, "boot sector", 0, images.section0.data, kBootSectorLength},
      {AreaId::kSection0, "section 0", kSection0Home, section0_rest, section0_rest_length},
      {AreaId::kScratch, "scratch", kScratchArea, section0_rest, section0_rest_length},
      {AreaId::kFpga, "fpga", fpga_address, images.fpga.data, images.fpga.length},
      {AreaId::kRx, "rx", kRxArea, images.rx.data, images.rx.length},
      {AreaId::kTx, "tx", kTxArea, images.tx.data, images.tx.length},
      {AreaId::kNtx, "ntx", kNtxArea, images.ntx.data, images.ntx.length},
  }};
}

void FillArea(NorFlash& flash, const AreaSpan& area, Content content) {
  uint32_t first = area.address / cmd::kSectorSize;
  uint32_t last = (area.address + area.length - 1) / cmd::kSectorSize;
  // Whole sectors are erased, so any other bytes sharing the first or last sector are erased as
  // well.
  for (uint32_t sector = first; sector <= last; ++sector) flash.EraseSector(sector);
  switch (content) {
    case Content::kBlank:
      break;
    case Content::kCurrent:
      flash.Load(area.address, area.image, area.length);
      break;
    case Content::kOld: {
      std::vector<uint8_t> old(area.length);
      for (uint32_t i = 0; i < area.length; ++i) old[i] = OldByte(area, i);
      flash.Load(area.address, old.data(), area.length);
      break;
    }
    case Content::kOther:
      // Only the first half is written over the erased sectors; for an odd length the half rounds
      // down.
      flash.Load(area.address, area.image, area.length / 2);
      break;
  }
}

Content Classify(const NorFlash& flash, const AreaSpan& area) {
  bool current = true, old = true, blank = true;
  std::vector<uint8_t> chunk(cmd::kSectorSize);
  // The loop stops as soon as all three candidates are ruled out; an empty area never enters it
  // and classifies as kCurrent.
  for (uint32_t done = 0; done < area.length && (current || old || blank);) {
    uint32_t count = std::min<uint32_t>(area.length - done, cmd::kSectorSize);
    flash.Read(area.address + done, chunk.data(), count);
    const uint8_t* bytes = chunk.data();
    current = current && std::memcmp(bytes, area.image + done, count) == 0;
    for (uint32_t i = 0; old && i < count; ++i) old = bytes[i] == OldByte(area, done + i);
    blank = blank && std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0xFF; });
    done += count;
  }
  // An image made only of 0xFF bytes matches both current and blank; current wins.
  if (current) return Content::kCurrent;
  if (old) return Content::kOld;
  if (blank) return Content::kBlank;
  return Content::kOther;
}

}  // namespace halvex::sim
