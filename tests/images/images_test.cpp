// This build's images as the binding hands them to the run: their lengths, the
// container of the resource images, the chip version fields and the sums the
// unit's checksums must match. On Windows the FPGA and chip images come from
// the program's own resources.
#include "images/images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocol/byte_sum.h"

namespace halvex {
namespace {

// Assembles four bytes little-endian, so bytes 01 02 03 04 give 0x04030201. The top byte is cast
// first because a promoted int shifted left by 24 would overflow for bytes of 0x80 and up.
uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Copies n bytes from offset into a vector so gtest can compare and print them; nothing checks
// that offset + n stays within the image.
std::vector<uint8_t> At(const ImageRef& image, uint32_t offset, uint32_t n) {
  return {image.data + offset, image.data + offset + n};
}

TEST(Images, Section0HasItsLengthAndTheSumOfTheSentPart) {
  ImageRef section0 = BindImages().section0;
  ASSERT_NE(section0.data, nullptr);
  ASSERT_EQ(section0.length, 556'554u);
  // Only the part from offset 0x20000 on is summed: 556,554 - 131,072 = 425,482 bytes.
  EXPECT_EQ(ByteSum(section0.data + 0x20000, section0.length - 0x20000), 0x0225A3C5u);
}

struct ResourceImage {
  const char* name;
  // A member pointer, so one loop can reach each of the four images through images.*image.
  ImageRef Images::*image;
  uint32_t length;
  uint32_t sum;  // of the whole image, header included
};

const ResourceImage kResourceImages[] = {
    {"fpga", &Images::fpga, 2'902'287, 0x0D03026F},
    {"rx", &Images::rx, 286'737, 0x024A076D},
    {"tx", &Images::tx, 286'737, 0x029C29F6},
    {"ntx", &Images::ntx, 286'737, 0x027C1A26},
};

TEST(Images, ResourceImagesHaveTheirLengthContainerAndSum) {
  const Images images = BindImages();
  for (const ResourceImage& c : kResourceImages) {
    SCOPED_TRACE(c.name);
    const ImageRef& image = images.*c.image;
    ASSERT_NE(image.data, nullptr);
    ASSERT_EQ(image.length, c.length);
    // Each resource image opens with a 16-byte header: these eight fixed bytes, then the two
    // little-endian fields checked below.
    EXPECT_EQ(At(image, 0, 8),
              (std::vector<uint8_t>{0xBE, 0xBE, 0xBA, 0xBA, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The field at 8 sums every byte after the header; the field at 12 is the length of that part,
    // 2,902,287 - 16 = 2,902,271 for the fpga image.
    EXPECT_EQ(Le32(image.data + 8), ByteSum(image.data + 16, image.length - 16));
    EXPECT_EQ(Le32(image.data + 12), image.length - 16);
    EXPECT_EQ(ByteSum(image.data, image.length), c.sum);
  }
}

TEST(Images, ChipImagesCarryTheirVersionBehind9777) {
  struct Chip {
    const char* name;
    ImageRef Images::*image;
    std::vector<uint8_t> version;
  };
  const Images images = BindImages();
  for (const Chip& c : {Chip{"rx", &Images::rx, {0x01, 0x00, 0x21, 0x00}},
                        Chip{"tx", &Images::tx, {0x01, 0x00, 0x09, 0x00}},
                        Chip{"ntx", &Images::ntx, {0x01, 0x00, 0x13, 0x00}}}) {
    SCOPED_TRACE(c.name);
    const ImageRef& image = images.*c.image;
    ASSERT_EQ(image.length, 286'737u);
    // The chip images carry this tag right behind the 16-byte header.
    EXPECT_EQ(std::string(image.data + 16, image.data + 20), "SIMG");
    EXPECT_EQ(At(image, 0xDE14, 2), (std::vector<uint8_t>{0x97, 0x77}));
    EXPECT_EQ(At(image, 0xDE16, 4), c.version);
  }
}

// Two bindings must give identical data pointers, so each call hands out the same storage rather
// than a fresh buffer.
TEST(Images, BindingPointsAtTheSameBytesEveryTime) {
  const Images first = BindImages();
  const Images second = BindImages();
  EXPECT_EQ(first.section0.data, second.section0.data);
  EXPECT_EQ(first.fpga.data, second.fpga.data);
  EXPECT_EQ(first.rx.data, second.rx.data);
  EXPECT_EQ(first.tx.data, second.tx.data);
  EXPECT_EQ(first.ntx.data, second.ntx.data);
}

TEST(Images, UpdaterRevisionReadsAsADate) {
  char text[8];
  // %06x pads with zeros to six hex digits, and the eight-byte buffer holds them with the
  // terminator.
  std::snprintf(text, sizeof text, "%06x", kUpdaterRevision);
  EXPECT_STREQ(text, "042019");
}

}  // namespace
}  // namespace halvex
