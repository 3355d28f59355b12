// The check a folder of the unit's images must pass before a build embeds
// them: bad sets made from this build's images by one small change each, and
// the check_images program on a folder.
#include "tools/image_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "images/images.h"
#include "protocol/byte_sum.h"

namespace halvex::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A changeable copy, so each case alters its own bytes and never the bound images.
Bytes BytesOf(const ImageRef& image) {
  return Bytes(image.data, image.data + image.length);
}

// Little-endian: bytes 6D 07 4A 02 read as 0x024A076D. The top byte is widened to uint32_t first,
// so its shift by 24 is done unsigned rather than in int.
uint32_t Le32(const Bytes& bytes, uint32_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The inverse of Le32: the low byte goes first.
void Put32(Bytes& bytes, uint32_t offset, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Eight upper-case hex digits after 0x, as the check prints sums: 0x24A076D becomes "0x024A076D".
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// An empty list of lines means a pass.
TEST(ImageCheck, TheReleasesImagesPass) {
  const Images images = BindImages();
  EXPECT_EQ(CheckImage(release::kSection0, BytesOf(images.section0)), Lines{});
  EXPECT_EQ(CheckImage(release::kFpga, BytesOf(images.fpga)), Lines{});
  EXPECT_EQ(CheckImage(release::kRx, BytesOf(images.rx)), Lines{});
  EXPECT_EQ(CheckImage(release::kTx, BytesOf(images.tx)), Lines{});
  EXPECT_EQ(CheckImage(release::kNtx, BytesOf(images.ntx)), Lines{});
}

// One bad image: the release's description to check against, the member of Images to start from,
// and the change to make to its copy.
struct BadImage {
  const char* name;
  const ReleaseImage& image;
  ImageRef Images::*bytes;
  std::function<void(Bytes&)> change;
  // Every line the check gives, in order. Of the changed image, {FIELD}
  // stands for its payload sum field, {PAYLOAD} for the sum of its payload
  // and {SUM} for its reference sum.
  Lines lines;
};

TEST(ImageCheck, EachFaultIsRefusedWithItsOwnLines) {
  const Images images = BindImages();
  // Each case changes one thing. A change inside a container also breaks the reference sum, and
  // one inside the payload breaks the payload sum too, so each case expects every line that
  // follows from its change.
  const BadImage cases[] = {
      {"section 0 one byte short",
       release::kSection0,
       &Images::section0,
       [](Bytes& b) { b.pop_back(); },
       {"section0.bin: length: found 556553 bytes, expected 556554 bytes"}},
      {"FPGA image one byte long",
       release::kFpga,
       &Images::fpga,
       [](Bytes& b) { b.push_back(0); },
       {"fpga.bin: length: found 2902288 bytes, expected 2902287 bytes"}},
      {"chip image one byte short",
       release::kTx,
       &Images::tx,
       [](Bytes& b) { b.pop_back(); },
       {"tx.bin: length: found 286736 bytes, expected 286737 bytes"}},
      {"magic",
       release::kRx,
       &Images::rx,
       [](Bytes& b) { b[3] = 0xBB; },
       {"rx.bin: magic at 0x0: found BE BE BA BB, expected BE BE BA BA",
        "rx.bin: reference sum of the bytes from 0x0: found 0x024A076E, expected 0x024A076D"}},
      {"reserved bytes",
       release::kFpga,
       &Images::fpga,
       [](Bytes& b) { b[4] = 0xFE; },
       {"fpga.bin: reserved at 0x4: found FE FF FF FF, expected FF FF FF FF",
        "fpga.bin: reference sum of the bytes from 0x0: found 0x0D03026E, expected 0x0D03026F"}},
      {"payload sum field",
       release::kNtx,
       &Images::ntx,
       [](Bytes& b) { b[8] ^= 0x01; },
       {"ntx.bin: payload sum at 0x8: found {FIELD}, expected {PAYLOAD} (the sum of the payload's "
        "bytes)",
        "ntx.bin: reference sum of the bytes from 0x0: found {SUM}, expected 0x027C1A26"}},
      {"payload length field",
       release::kRx,
       &Images::rx,
       [](Bytes& b) { b[12] = 0x00; },  // 0x46001 becomes 0x46000
       {"rx.bin: payload length at 0xC: found 286720, expected 286721 (the file's length - 16)",
        "rx.bin: reference sum of the bytes from 0x0: found 0x024A076C, expected 0x024A076D"}},
      {"chip payload start",
       release::kTx,
       &Images::tx,
       [](Bytes& b) { b[19] = 'H'; },
       {"tx.bin: payload sum at 0x8: found {FIELD}, expected {PAYLOAD} (the sum of the payload's "
        "bytes)",
        "tx.bin: payload start at 0x10: found 53 49 4D 48, expected 53 49 4D 47",
        "tx.bin: reference sum of the bytes from 0x0: found 0x029C29F7, expected 0x029C29F6"}},
      {"version tag",
       release::kNtx,
       &Images::ntx,
       [](Bytes& b) { b[0xDE15] = 0x76; },
       {"ntx.bin: payload sum at 0x8: found {FIELD}, expected {PAYLOAD} (the sum of the payload's "
        "bytes)",
        "ntx.bin: version tag at 0xDE14: found 97 76, expected 97 77",
        "ntx.bin: reference sum of the bytes from 0x0: found 0x027C1A25, expected 0x027C1A26"}},
      {"version bytes",
       release::kRx,
       &Images::rx,
       [](Bytes& b) { b[0xDE18] = 0x22; },
       {"rx.bin: payload sum at 0x8: found {FIELD}, expected {PAYLOAD} (the sum of the payload's "
        "bytes)",
        "rx.bin: version at 0xDE16: found 01 00 22 00, expected 01 00 21 00",
        "rx.bin: reference sum of the bytes from 0x0: found 0x024A076E, expected 0x024A076D"}},
      {"another section 0",  // no container to give it away: only the sum does
       release::kSection0,
       &Images::section0,
       [](Bytes& b) { b[0x40000] ^= 0x80; },
       {"section0.bin: reference sum of the bytes from 0x20000: found {SUM}, expected 0x0225A3C5"}},
      {"another FPGA image in a sound container",
       release::kFpga,
       &Images::fpga,
       [](Bytes& b) {
         // Flipping the low bit adds one to the byte if it was even and takes one away if it was
         // odd. -1u wraps, so adding it subtracts one. The payload sum field moves by the same
         // amount, leaving only the reference sum to notice.
         const uint32_t delta = b[0x1000] & 1 ? -1u : 1u;
         b[0x1000] ^= 1;
         Put32(b, 8, Le32(b, 8) + delta);  // the payload sum follows
       },
       {"fpga.bin: reference sum of the bytes from 0x0: found {SUM}, expected 0x0D03026F"}},
  };
  for (const BadImage& c : cases) {
    SCOPED_TRACE(c.name);
    // images.*c.bytes picks the image the case names.
    Bytes bytes = BytesOf(images.*c.bytes);
    c.change(bytes);
    // Where the reference sum starts: 0x0 for the container images and 0x20000 for section 0,
    // going by the expected lines.
    const uint32_t from = SummedFrom(c.image);
    // These values depend on the changed bytes, so they are computed here instead of being written
    // into each case. The payload is everything after the 16-byte header.
    const std::pair<std::string, uint32_t> marks[] = {
        {"{FIELD}", Le32(bytes, 8)},
        {"{PAYLOAD}", ByteSum(bytes.data() + 16, static_cast<uint32_t>(bytes.size() - 16))},
        {"{SUM}", ByteSum(bytes.data() + from, static_cast<uint32_t>(bytes.size() - from))},
    };
    // The placeholders are filled in a copy, leaving the case's lines as written.
    Lines expected = c.lines;
    for (std::string& line : expected) {
      for (const auto& [mark, value] : marks) {
        // Only the first place of each mark is replaced, as no line holds a mark twice.
        if (size_t at = line.find(mark); at != std::string::npos) {
          line.replace(at, mark.size(), Hex32(value));
        }
      }
    }
    EXPECT_EQ(CheckImage(c.image, bytes), expected);
  }
}

// check_images as the build runs it.
class CheckImagesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs of this test apart, and remove_all clears whatever an
    // earlier run left.
    root_ = fs::temp_directory_path() / ("halvex_check_images_" + std::to_string(getpid()));
    fs::remove_all(root_);
    folder_ = root_ / "images";
    out_ = root_ / "embedded";
    fs::create_directories(folder_);
    fs::create_directories(out_);
    const Images images = BindImages();
    for (const auto& [file, image] : {std::pair{"section0.bin", images.section0},
                                      {"fpga.bin", images.fpga},
                                      {"rx.bin", images.rx},
                                      {"tx.bin", images.tx},
                                      {"ntx.bin", images.ntx}}) {
      // Raw bytes, so the folder holds exactly the bound images.
      std::ofstream(folder_ / file, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data), image.length);
    }
  }
  // Removes the whole root: images, copies and the stderr file alike.
  void TearDown() override { fs::remove_all(root_); }

  // Runs check_images FOLDER OUT; its exit code, stderr in `err`.
  int Run(std::string* err) {
    const fs::path err_file = root_ / "err.txt";
    // The shell sends stderr to a file, which is read back after the program ends.
    const std::string command = std::string(HALVEX_CHECK_IMAGES) + " " + folder_.string() + " " +
                                out_.string() + " 2>" + err_file.string();
    const int status = std::system(command.c_str());
    std::ifstream in(err_file);
    err->assign(std::istreambuf_iterator<char>(in), {});
    // A program ended by a signal gives -1, which no expectation here accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Holds both folders and the stderr file; it is removed before and after each test.
  fs::path root_;
  fs::path folder_;  // the images as the maker supplies them
  fs::path out_;     // where the build embeds them from
};

// A sound set passes, and each file is copied byte for byte.
TEST_F(CheckImagesProgram, CopiesASoundSetForEmbedding) {
  std::string err;
  ASSERT_EQ(Run(&err), 0) << err;
  EXPECT_EQ(err, "");
  for (const char* file : {"section0.bin", "fpga.bin", "rx.bin", "tx.bin", "ntx.bin"}) {
    // The four-iterator std::equal also fails when one file is shorter, so a copy cut short is
    // caught.
    std::ifstream given(folder_ / file, std::ios::binary), copied(out_ / file, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(given), {},
                           std::istreambuf_iterator<char>(copied), {}))
        << file;
  }
}

TEST_F(CheckImagesProgram, NamesAMissingFileAndEveryFailureAndEmbedsNothing) {
  fs::remove(folder_ / "tx.bin");
  // One byte below the 556554 the release expects.
  fs::resize_file(folder_ / "section0.bin", 556'553);
  std::string err;
  EXPECT_EQ(Run(&err), 1);
  // Both failures are reported: the short section 0 before the missing tx, then a line naming the
  // release the folder does not hold.
  EXPECT_EQ(err,
            "check_images: section0.bin: length: found 556553 bytes, expected 556554 bytes\n"
            "check_images: tx.bin: file: found none in " +
                folder_.string() +
                ", expected the tx image, 286737 bytes\n"
                "check_images: " +
                folder_.string() +
                " does not hold the images of release 042019; see \"Building with the "
                "unit's firmware\" in README.md\n");
  // No file is copied, not even the three sound ones.
  EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace
}  // namespace halvex::tools
