/*
 * Checks one firmware image's bytes against its release record and returns one line per mismatch,
 * each as "file: field: found X, expected Y"; an empty list means the image passed. CheckImage
 * builds a Checker that holds references to the record and the bytes, so both must outlive the
 * call to Run. Run checks the length first and stops there on a mismatch. Otherwise it checks the
 * container header of every image except section 0, then the payload marker and version of chip
 * images. Last comes the reference sum over the bytes from SummedFrom to the end.
 */
#include "tools/image_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace halvex::tools {
namespace {

// Adds the bytes in [from, to); the sum wraps modulo 2^32, as the stored sums are compared in 32
// bits.
uint32_t Sum(const std::vector<uint8_t>& bytes, uint32_t from, uint32_t to) {
  uint32_t sum = 0;
  for (uint32_t i = from; i < to; ++i) sum += bytes[i];
  return sum;
}

uint32_t Le32(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t value = 0;
  // Builds from the highest byte down, so bytes 78 56 34 12 give 0x12345678.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<uint32_t>(i)];
  return value;
}

std::string Hex32(uint32_t value) {
  char text[16];
  // Always eight digits, e.g. 0x0000ABCD, so found and expected values line up in the message.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string HexOffset(uint32_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(offset));
  return text;
}

// "BE BE BA BA"
template <typename Bytes>
std::string HexBytes(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

class Checker {
 public:
  Checker(const ReleaseImage& image, const std::vector<uint8_t>& bytes)
      : image_(image), bytes_(bytes) {}

  void Fail(const std::string& field, const std::string& found, const std::string& expected) {
    failures_.push_back(std::string(image_.file) + ": " + field + ": found " + found +
                        ", expected " + expected);
  }

  template <size_t n>
  void Bytes(const char* field, uint32_t offset, const std::array<uint8_t, n>& expected) {
    // Copies n bytes starting at offset, so offset + n must lie within the image.
    std::vector<uint8_t> found(bytes_.begin() + offset, bytes_.begin() + offset + n);
    if (!std::equal(found.begin(), found.end(), expected.begin())) {
      Fail(std::string(field) + " at " + HexOffset(offset), HexBytes(found), HexBytes(expected));
    }
  }

  void Number(const char* field, uint32_t offset, uint32_t expected, const std::string& found_text,
              const std::string& expected_text) {
    if (Le32(bytes_, offset) != expected) {
      Fail(std::string(field) + " at " + HexOffset(offset), found_text, expected_text);
    }
  }

  std::vector<std::string> Run() {
    const uint32_t length = image_.length;
    // A wrong length stops the checks here, because the fixed offsets below could then fall
    // outside the bytes.
    if (bytes_.size() != length) {
      Fail("length", std::to_string(bytes_.size()) + " bytes", std::to_string(length) + " bytes");
      return failures_;
    }
    if (image_.kind != ImageKind::kSection0) {
      Bytes("magic", kMagicOffset, kContainerMagic);
      Bytes("reserved", kReservedOffset, kContainerReserved);
      const uint32_t payload_sum = Sum(bytes_, kContainerHeaderLength, length);
      Number("payload sum", kPayloadSumOffset, payload_sum, Hex32(Le32(bytes_, kPayloadSumOffset)),
             Hex32(payload_sum) + " (the sum of the payload's bytes)");
      // The header does not count toward the payload, so the stored length is the file length less
      // the header length.
      const uint32_t payload_length = length - kContainerHeaderLength;
      Number("payload length", kPayloadLengthOffset, payload_length,
             std::to_string(Le32(bytes_, kPayloadLengthOffset)),
             std::to_string(payload_length) + " (the file's length - 16)");
    }
    if (image_.kind == ImageKind::kChip) {
      Bytes("payload start", kContainerHeaderLength, kChipPayloadMagic);
      Bytes("version tag", kChipVersionTagOffset, kChipVersionTag);
      Bytes("version", kChipVersionOffset, image_.version);
    }
    // SummedFrom picks where this image kind's reference sum starts; the bytes from there to the
    // end must add up to image_.sum.
    const uint32_t from = SummedFrom(image_);
    const uint32_t sum = Sum(bytes_, from, length);
    if (sum != image_.sum) {
      Fail("reference sum of the bytes from " + HexOffset(from), Hex32(sum), Hex32(image_.sum));
    }
    return failures_;
  }

 private:
  const ReleaseImage& image_;
  const std::vector<uint8_t>& bytes_;
  std::vector<std::string> failures_;
};

}  // namespace

std::vector<std::string> CheckImage(const ReleaseImage& image, const std::vector<uint8_t>& bytes) {
  return Checker(image, bytes).Run();
}

std::string MissingFileLine(const ReleaseImage& image, const std::string& folder) {
  return std::string(image.file) + ": file: found none in " + folder + ", expected the " +
         image.name + " image, " + std::to_string(image.length) + " bytes";
}

}  // namespace halvex::tools
