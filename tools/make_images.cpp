// make_images: writes this build's five firmware images into a folder, for the
// build to link into the updater. We ship no vendor firmware, so the content
// is pseudo-random from fixed seeds, shaped like firmware (data bytes among
// plenty of 0x00 or erased 0xFF), then nudged so that every image has exactly
// the length, the fixed fields and the byte sum the unit's checksums expect.
// The output is the same on every run and every machine.
//
// Usage: make_images <folder>   (writes section0.bin fpga.bin rx.bin tx.bin ntx.bin)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace halvex::tools {
namespace {

// Fixed bytes at an offset from the image's first byte.
struct Field {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

struct ImageSpec {
  const char* file;
  uint32_t length;
  bool container;     // starts with the 16-byte header of the resource images
  uint32_t sum_from;  // the reference sum covers the bytes from here to the end
  uint32_t sum;
  uint64_t seed;
  std::vector<Field> fields;
};

// Container header: magic, reserved, payload sum and payload length (little-endian).
constexpr uint32_t kHeaderLength = 16;
constexpr uint32_t kPayloadSumOffset = 8;
constexpr uint32_t kPayloadLengthOffset = 12;
const Field kMagic{0, {0xBE, 0xBE, 0xBA, 0xBA}};
const Field kReserved{4, {0xFF, 0xFF, 0xFF, 0xFF}};

// A chip payload begins "SIMG"; the unit reads the chip's version at 0xDE16,
// behind the two bytes 97 77.
constexpr uint32_t kChipLength = 286'737;
const Field kChipMagic{kHeaderLength, {'S', 'I', 'M', 'G'}};
const Field kChipVersionTag{0xDE14, {0x97, 0x77}};
constexpr uint32_t kChipVersionOffset = 0xDE16;

// A chip image: the container, "SIMG", and its version 01 00 <version> 00 behind 97 77.
ImageSpec Chip(const char* file, uint32_t sum, uint64_t seed, uint8_t version) {
  return {file,
          kChipLength,
          true,
          0,
          sum,
          seed,
          {kChipMagic, kChipVersionTag, {kChipVersionOffset, {0x01, 0x00, version, 0x00}}}};
}

std::vector<ImageSpec> Specs() {
  return {
      // Main firmware: the first 128 KiB (boot sector part) are never sent nor summed.
      {"section0.bin", 556'554, false, 0x20000, 0x0225A3C5, 0x5EC7'1000'0000'0001, {}},
      {"fpga.bin", 2'902'287, true, 0, 0x0D03026F, 0xF96A'1000'0000'0131, {}},
      Chip("rx.bin", 0x024A076D, 0xC419'1000'0000'0132, 0x21),
      Chip("tx.bin", 0x029C29F6, 0xC419'1000'0000'0133, 0x09),
      Chip("ntx.bin", 0x027C1A26, 0xC419'1000'0000'0134, 0x13),
  };
}

// SplitMix64: small, fast and identical everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

uint32_t Sum(const std::vector<uint8_t>& image, uint32_t from, uint32_t to) {
  uint32_t sum = 0;
  for (uint32_t i = from; i < to; ++i) sum += image[i];
  return sum;
}

void Put32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t BytesOf32(uint32_t value) {
  return (value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF) + (value >> 24);
}

// The payload sum field counts in the whole image's sum as four bytes of its
// own: find the payload sum s with s + BytesOf32(s) == rest. False when none.
bool SolvePayloadSum(uint32_t rest, uint32_t* payload_sum) {
  for (uint32_t bytes = 0; bytes <= 4 * 255; ++bytes) {
    uint32_t s = rest - bytes;
    if (BytesOf32(s) == bytes) {
      *payload_sum = s;
      return true;
    }
  }
  return false;
}

// Fills the bytes not marked fixed with firmware-like noise whose mean suits
// `target`, the sum the free bytes in [from, to) must reach, then nudges those
// bytes, a few at a time across the whole range, until their sum is exact.
bool FillFree(std::vector<uint8_t>& image, const std::vector<bool>& fixed, uint32_t from,
              uint32_t to, uint64_t target, Random& random) {
  std::vector<uint32_t> free;
  for (uint32_t i = from; i < to; ++i) {
    if (!fixed[i]) free.push_back(i);
  }
  const uint64_t k = free.size();
  if (k == 0 || target > 255 * k) return false;

  // Data bytes are uniform (mean 127.5); a share of fill bytes pulls the mean
  // down (0x00) or up (0xFF) to the target's.
  const uint8_t fill = 2 * target < 255 * k ? 0x00 : 0xFF;
  const int64_t excess = static_cast<int64_t>(2 * target) - static_cast<int64_t>(255 * k);
  const uint64_t fill_share =
      static_cast<uint64_t>(excess < 0 ? -excess : excess) * 65536 / (255 * k);
  for (uint32_t i = 0; i < image.size(); ++i) {
    if (fixed[i]) continue;
    uint64_t r = random.Next();
    image[i] = (r & 0xFFFF) < fill_share ? fill : static_cast<uint8_t>(r >> 16);
  }

  constexpr int64_t kMaxNudge = 48;
  uint64_t stride = 7919;
  while (std::gcd(stride, k) != 1) stride += 2;
  int64_t diff = static_cast<int64_t>(target);
  for (uint32_t i : free) diff -= image[i];
  while (diff != 0) {
    bool moved = false;
    for (uint64_t j = 0; j < k && diff != 0; ++j) {
      uint8_t& byte = image[free[j * stride % k]];
      int64_t delta = std::min({diff, kMaxNudge, int64_t{255} - byte});
      delta = std::max({delta, -kMaxNudge, -int64_t{byte}});
      byte = static_cast<uint8_t>(byte + delta);
      diff -= delta;
      moved = moved || delta != 0;
    }
    if (!moved) return false;
  }
  return true;
}

bool Build(const ImageSpec& spec, std::vector<uint8_t>& image) {
  image.assign(spec.length, 0);
  std::vector<bool> fixed(spec.length, false);
  auto place = [&](const Field& field) {
    for (size_t i = 0; i < field.bytes.size(); ++i) {
      image[field.offset + i] = field.bytes[i];
      fixed[field.offset + i] = true;
    }
  };
  for (const Field& field : spec.fields) place(field);

  // The free bytes from range_from on are made to add up to range_sum.
  uint32_t range_from = spec.sum_from;
  uint32_t range_sum = spec.sum;
  if (spec.container) {
    place(kMagic);
    place(kReserved);
    const uint32_t payload_length = spec.length - kHeaderLength;
    Put32(image, kPayloadLengthOffset, payload_length);
    uint32_t payload_sum = 0;
    uint32_t rest = spec.sum - Sum(image, 0, kHeaderLength);
    if (!SolvePayloadSum(rest, &payload_sum)) return false;
    Put32(image, kPayloadSumOffset, payload_sum);
    std::fill(fixed.begin(), fixed.begin() + kHeaderLength, true);
    range_from = kHeaderLength;
    range_sum = payload_sum;
  }
  uint32_t fixed_in_range = 0;
  for (uint32_t i = range_from; i < spec.length; ++i) fixed_in_range += fixed[i] ? image[i] : 0;
  Random random(spec.seed);
  if (!FillFree(image, fixed, range_from, spec.length, range_sum - fixed_in_range, random)) {
    return false;
  }
  return Sum(image, spec.sum_from, spec.length) == spec.sum;
}

int Run(const std::string& folder) {
  for (const ImageSpec& spec : Specs()) {
    std::vector<uint8_t> image;
    if (!Build(spec, image)) {
      std::fprintf(stderr, "make_images: no content meets the fixed fields and sum of %s\n",
                   spec.file);
      return 1;
    }
    std::string path = folder + "/" + spec.file;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out && std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace halvex::tools

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_images <folder>\n");
    return 2;
  }
  return halvex::tools::Run(argv[1]);
}
