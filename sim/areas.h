// The image areas of the unit's flash (boot sector, section 0 home, scratch
// area, FPGA area, the three interface chip areas), what this build's images
// put in each, and how the simulated unit fills an area and judges what it
// holds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/flash.h"

namespace halvex::sim {

// What an area holds.
enum class Content : uint8_t {
  kBlank,    // erased throughout
  kOld,      // an older release of the area's image (same size, other bytes;
             // chip images carry the older version 01 00 00 00)
  kCurrent,  // exactly the image this build carries
  kOther,    // anything else; as a starting content, this build's image with
             // its second half erased, as an interrupted write leaves it
};
const char* ContentName(Content content);  // "blank", "old", "current", "other"
bool ParseContent(std::string_view name, Content* content);

enum class AreaId : uint8_t { kBootSector, kSection0, kScratch, kFpga, kRx, kTx, kNtx };
inline constexpr size_t kAreaCount = 7;

// Where the unit keeps its images.
inline constexpr uint32_t kSection0Home = 0x020000;
inline constexpr uint32_t kScratchArea = 0xB00000;
inline constexpr uint32_t kFpgaAreaLow = 0x100000;   // location "00"
inline constexpr uint32_t kFpgaAreaHigh = 0xC00000;  // location "99"
inline constexpr uint32_t kRxArea = 0x7C0000;
inline constexpr uint32_t kTxArea = 0x820000;
inline constexpr uint32_t kNtxArea = 0x880000;
// A chip image carries its version in the four bytes at this offset.
inline constexpr uint32_t kChipVersionOffset = 0xDE16;

struct AreaSpan {
  AreaId id;
  const char* name;
  uint32_t address;
  const uint8_t* image;  // this build's bytes for the area
  uint32_t length;
};

// The areas, in AreaId order, with the FPGA area at `fpga_address`. The
// boot sector and the section 0 home and scratch areas take the section 0
// image: its first 128 KiB, and the rest of it.
std::array<AreaSpan, kAreaCount> AreaSpans(uint32_t fpga_address);

// A unit boots its main firmware when the boot sector holds the boot loader
// and the section 0 home a complete firmware, this build's or an older one.
bool Bootable(Content boot_sector, Content section0);

// Loads `content` into the area (kBlank erases its sectors).
void FillArea(NorFlash& flash, const AreaSpan& area, Content content);
// What the area holds now.
Content Classify(const NorFlash& flash, const AreaSpan& area);

}  // namespace halvex::sim
