// The firmware release this updater carries: the lengths of its five images,
// the byte sums the unit's checksums must match, the interface chips' version
// bytes, and the updater's own revision. The image generator and the
// build-time check of supplied images (tools/) and the run (engine/) all read
// it, so a later release is a change of this file alone. After the release
// comes the form every release's images share, fixed by the unit.
//
// Plain constants only: the host tools of a cross build compile it as well.
#pragma once

#include <array>
#include <cstdint>

namespace halvex {

// The form of the images.

// The first 128 KiB of section 0 belong to the boot sector: never sent, and
// not in its sum. The other images are sent and summed whole.
inline constexpr uint32_t kSection0SummedFrom = 0x20000;

// The four resource images (FPGA and chips) begin with a 16-byte container
// header; its numbers are little-endian.
inline constexpr uint32_t kContainerHeaderLength = 16;
inline constexpr uint32_t kMagicOffset = 0;
inline constexpr std::array<uint8_t, 4> kContainerMagic = {0xBE, 0xBE, 0xBA, 0xBA};
inline constexpr uint32_t kReservedOffset = 4;
inline constexpr std::array<uint8_t, 4> kContainerReserved = {0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr uint32_t kPayloadSumOffset = 8;      // ByteSum of the payload
inline constexpr uint32_t kPayloadLengthOffset = 12;  // the image's length - 16

// A chip payload begins "SIMG"; the unit reads a chip's version, four bytes,
// at 0xDE16 from the image's first byte, behind the two bytes 97 77.
inline constexpr std::array<uint8_t, 4> kChipPayloadMagic = {'S', 'I', 'M', 'G'};
inline constexpr uint32_t kChipVersionTagOffset = 0xDE14;
inline constexpr std::array<uint8_t, 2> kChipVersionTag = {0x97, 0x77};
inline constexpr uint32_t kChipVersionOffset = 0xDE16;

// A chip version as the chip image holds it and the unit reports it.
using ChipVersionBytes = std::array<uint8_t, 4>;

enum class ImageKind {
  kSection0,  // no container; summed from kSection0SummedFrom
  kFpga,      // container
  kChip,      // container, "SIMG", version bytes
};

// One image of a release.
struct ReleaseImage {
  const char* name;  // "rx"
  const char* file;  // "rx.bin": the file a folder of images holds it in
  ImageKind kind;
  uint32_t length;                // bytes
  uint32_t sum;                   // ByteSum of the bytes the run sends: see kSection0SummedFrom
  ChipVersionBytes version = {};  // chips only
};

inline constexpr uint32_t SummedFrom(const ReleaseImage& image) {
  return image.kind == ImageKind::kSection0 ? kSection0SummedFrom : 0;
}

// The release: 042019.

// MMDDYY, shown with "%06x": 042019.
inline constexpr uint32_t kUpdaterRevision = 0x00042019;

namespace release {

inline constexpr ReleaseImage kSection0 = {
    .name = "section 0",
    .file = "section0.bin",
    .kind = ImageKind::kSection0,
    .length = 556'554,
    .sum = 0x0225A3C5,
};
inline constexpr ReleaseImage kFpga = {
    .name = "fpga",
    .file = "fpga.bin",
    .kind = ImageKind::kFpga,
    .length = 2'902'287,
    .sum = 0x0D03026F,
};
inline constexpr ReleaseImage kRx = {
    .name = "rx",
    .file = "rx.bin",
    .kind = ImageKind::kChip,
    .length = 286'737,
    .sum = 0x024A076D,
    .version = {0x01, 0x00, 0x21, 0x00},
};
inline constexpr ReleaseImage kTx = {
    .name = "tx",
    .file = "tx.bin",
    .kind = ImageKind::kChip,
    .length = 286'737,
    .sum = 0x029C29F6,
    .version = {0x01, 0x00, 0x09, 0x00},
};
inline constexpr ReleaseImage kNtx = {
    .name = "ntx",
    .file = "ntx.bin",
    .kind = ImageKind::kChip,
    .length = 286'737,
    .sum = 0x027C1A26,
    .version = {0x01, 0x00, 0x13, 0x00},
};

// In the order the program binds them.
inline constexpr std::array<const ReleaseImage*, 5> kImages = {&kSection0, &kFpga, &kRx, &kTx,
                                                               &kNtx};

}  // namespace release

// The updater compares chip versions as eight decimal digits (01 00 21 00 is
// 1002100), so every half-byte of a chip's version bytes must be a digit.
constexpr bool DecimalDigits(const ChipVersionBytes& bytes) {
  for (uint8_t byte : bytes) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return false;
  }
  return true;
}
static_assert(DecimalDigits(release::kRx.version) && DecimalDigits(release::kTx.version) &&
              DecimalDigits(release::kNtx.version));
static_assert(release::kSection0.length > kSection0SummedFrom);

}  // namespace halvex
