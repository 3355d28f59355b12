// make_images: writes stand-ins for the release's five firmware images into a
// folder, for the build to link into the updater when no folder of the unit's
// own images is given. We ship no vendor firmware, so the content is
// pseudo-random from fixed seeds, shaped like firmware (data bytes among
// plenty of 0x00 or erased 0xFF), then nudged so that every image has exactly
// the release's length, fixed fields and byte sum (images/release.h). The
// output is the same on every run and every machine.
//
// Usage: make_images <folder>   (writes section0.bin fpga.bin rx.bin tx.bin ntx.bin)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "images/release.h"
#include "tools/image_files.h"

namespace halvex::tools {
namespace {

// Fixed bytes at an offset from the image's first byte.
struct Field {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

template <size_t n>
Field FieldOf(uint32_t offset, const std::array<uint8_t, n>& bytes) {
  return {offset, {bytes.begin(), bytes.end()}};
}

struct ImageSpec {
  const ReleaseImage& image;
  uint64_t seed;
};

// The release's images, each with the seed of its content.
const ImageSpec kSpecs[] = {
    {release::kSection0, 0x5EC7'1000'0000'0001}, {release::kFpga, 0xF96A'1000'0000'0131},
    {release::kRx, 0xC419'1000'0000'0132},       {release::kTx, 0xC419'1000'0000'0133},
    {release::kNtx, 0xC419'1000'0000'0134},
};

// A chip image: "SIMG" and its version behind 97 77; the container is placed
// with the header.
std::vector<Field> FieldsOf(const ReleaseImage& image) {
  if (image.kind != ImageKind::kChip) return {};
  return {FieldOf(kContainerHeaderLength, kChipPayloadMagic),
          FieldOf(kChipVersionTagOffset, kChipVersionTag),
          FieldOf(kChipVersionOffset, image.version)};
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
  const ReleaseImage& release = spec.image;
  image.assign(release.length, 0);
  std::vector<bool> fixed(release.length, false);
  auto place = [&](const Field& field) {
    for (size_t i = 0; i < field.bytes.size(); ++i) {
      image[field.offset + i] = field.bytes[i];
      fixed[field.offset + i] = true;
    }
  };
  for (const Field& field : FieldsOf(release)) place(field);

  // The free bytes from range_from on are made to add up to range_sum.
  uint32_t range_from = SummedFrom(release);
  uint32_t range_sum = release.sum;
  if (release.kind != ImageKind::kSection0) {
    place(FieldOf(kMagicOffset, kContainerMagic));
    place(FieldOf(kReservedOffset, kContainerReserved));
    const uint32_t payload_length = release.length - kContainerHeaderLength;
    Put32(image, kPayloadLengthOffset, payload_length);
    uint32_t payload_sum = 0;
    uint32_t rest = release.sum - Sum(image, 0, kContainerHeaderLength);
    if (!SolvePayloadSum(rest, &payload_sum)) return false;
    Put32(image, kPayloadSumOffset, payload_sum);
    std::fill(fixed.begin(), fixed.begin() + kContainerHeaderLength, true);
    range_from = kContainerHeaderLength;
    range_sum = payload_sum;
  }
  uint32_t fixed_in_range = 0;
  for (uint32_t i = range_from; i < release.length; ++i) {
    fixed_in_range += fixed[i] ? image[i] : 0;
  }
  Random random(spec.seed);
  if (!FillFree(image, fixed, range_from, release.length, range_sum - fixed_in_range, random)) {
    return false;
  }
  return Sum(image, SummedFrom(release), release.length) == release.sum;
}

int Run(const std::string& folder) {
  for (const ImageSpec& spec : kSpecs) {
    std::vector<uint8_t> image;
    if (!Build(spec, image)) {
      std::fprintf(stderr, "make_images: no content meets the fixed fields and sum of %s\n",
                   spec.image.file);
      return 1;
    }
    std::string path = folder + "/" + spec.image.file;
    if (!WriteImageFile(path, image)) {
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
