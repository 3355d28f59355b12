// The oracle: what a simulated unit holds, what it heard, and whether it
// would boot; and its two renderings.
#include <gtest/gtest.h>

#include <string_view>

#include "protocol/commands.h"
#include "sim/unit.h"

namespace halvex::sim {
namespace {

constexpr uint32_t kSector = cmd::kSectorSize;

// Feeds bytes to the unit directly, one millisecond apart, from `at_us` on.
uint64_t Feed(SimUnit& unit, std::string_view bytes, uint64_t at_us) {
  // Each byte must be accepted. The returned time is one millisecond past the last byte, so the
  // next Feed can start there or later.
  for (char c : bytes) {
    EXPECT_TRUE(unit.Receive(at_us, static_cast<uint8_t>(c)));
    at_us += 1000;
  }
  return at_us;
}

// Keeps only each area's content, in the report's area order, so a case can compare all seven
// areas at once.
std::vector<Content> Contents(const OracleReport& report) {
  std::vector<Content> contents;
  for (const AreaReport& area : report.areas) contents.push_back(area.content);
  return contents;
}

// Bootable is false for the fresh unit, whose section 0 is blank, and for the interrupted one,
// whose section 0 is other even though the remaining areas are current.
TEST(Oracle, JudgesEachPresetsAreasAndBoot) {
  using C = Content;
  struct Case {
    const char* preset;
    std::vector<Content> contents;
    bool bootable;
  };
  const Case cases[] = {
      // boot sector, section 0, scratch, fpga, rx, tx, ntx
      {"current-unit",
       {C::kCurrent, C::kCurrent, C::kOld, C::kCurrent, C::kCurrent, C::kCurrent, C::kCurrent},
       true},
      {"fresh-unit",
       {C::kCurrent, C::kBlank, C::kBlank, C::kBlank, C::kBlank, C::kBlank, C::kBlank},
       false},
      {"old-firmware", {C::kCurrent, C::kOld, C::kBlank, C::kOld, C::kOld, C::kOld, C::kOld}, true},
      {"interrupted",
       {C::kCurrent, C::kOther, C::kOld, C::kCurrent, C::kCurrent, C::kCurrent, C::kCurrent},
       false},
  };
  for (const Case& c : cases) {
    SimUnit unit(Preset(c.preset));
    OracleReport report = unit.Report();
    EXPECT_EQ(Contents(report), c.contents) << c.preset;
    EXPECT_EQ(report.bootable, c.bootable) << c.preset;
  }
}

// Erasing sector 3 leaves section 0 partly blank, so it is judged neither current nor blank but
// other. After a power cycle the unit then comes up in its boot loader.
TEST(Oracle, AUnitWithSection0PartlyErasedIsNotBootableAndStartsInItsBootLoader) {
  SimUnit unit(Preset("current-unit"));
  unit.flash().EraseSector(3);
  OracleReport report = unit.Report();
  EXPECT_EQ(report.area(AreaId::kSection0).content, Content::kOther);
  EXPECT_FALSE(report.area(AreaId::kSection0).holds_image());
  EXPECT_FALSE(report.bootable);
  unit.PowerCycle();
  EXPECT_EQ(unit.mode(), Mode::kBootLoader);
}

// The boot sector area starts at address 0, so wiping sector 0 alone makes the unit unbootable.
TEST(Oracle, AnErasedBootSectorIsNotBootable) {
  SimUnit unit(Preset("current-unit"));
  unit.flash().EraseSector(0);
  EXPECT_FALSE(unit.Report().bootable);
}

// Location 00 puts the FPGA image at 0x100000 and 99 puts it at 0xC00000. The area that is not
// chosen stays erased for 23 sectors.
TEST(Oracle, TheFpgaAreaFollowsTheLocation) {
  struct Case {
    const char* location;
    uint32_t address;
  };
  for (Case c : {Case{"00", 0x100000}, {"99", 0xC00000}}) {
    UnitConfig config = Preset("current-unit");
    config.fpga_location = c.location;
    SimUnit unit(config);
    OracleReport report = unit.Report();
    const AreaReport& fpga = report.area(AreaId::kFpga);
    EXPECT_EQ(fpga.address, c.address) << c.location;
    EXPECT_TRUE(fpga.holds_image()) << c.location;
    EXPECT_TRUE(unit.flash().IsErased(c.address == 0x100000 ? 0xC00000 : 0x100000, 23 * kSector))
        << "the other location is empty";
  }
}

TEST(Oracle, RecordsEveryCommandInOrderWithItsTime) {
  SimUnit unit(Preset("current-unit"));
  // Bytes go in at 0 to 5000 µs. The leading e at 0 is ignored because the unit sleeps, and F2276
  // is stamped at its last byte, 5000.
  uint64_t at = Feed(unit, "eF2276", 0);
  // Two seconds later the e lands at 2,006,000, followed by X and F2276. bytes_received counts all
  // 13 bytes, the ignored one included.
  at = Feed(unit, "eXF2276", at + 2'000'000);
  OracleReport report = unit.Report();
  ASSERT_EQ(report.commands.size(), 4u) << "the first 'e' came while it slept";
  EXPECT_EQ(report.commands[0].text, "F2276");
  EXPECT_EQ(report.commands[0].at_us, 5000u);
  EXPECT_EQ(report.commands[1].text, "e");
  EXPECT_EQ(report.commands[1].at_us, 2'006'000u);
  EXPECT_EQ(report.commands[2].text, "X");
  EXPECT_EQ(report.commands[3].text, "F2276");
  EXPECT_EQ(report.bytes_received, 13u);
  EXPECT_EQ(report.ignored_bytes, 1u);
  // X sets told_abort. Z97 never came, so told_finish stays false.
  EXPECT_TRUE(report.told_abort);
  EXPECT_FALSE(report.told_finish);
}

// Repeated commands collapse to e*4 on the command line, and the verdict names section 0 as the
// reason the interrupted preset cannot boot.
TEST(Oracle, RendersAsText) {
  SimUnit unit(Preset("interrupted"));
  uint64_t at = Feed(unit, "F2276", 0);
  Feed(unit, "eeeeIX", at + 1'000'000);
  EXPECT_EQ(unit.Report().Text(),
            "unit: 042019.16.0457, mode boot-loader\n"
            "areas:\n"
            "  boot sector  0x000000   131072 bytes  holds this build's image\n"
            "  section 0    0x020000   425482 bytes  other\n"
            "  scratch      0xB00000   425482 bytes  old\n"
            "  fpga         0x100000  2902287 bytes  holds this build's image\n"
            "  rx           0x7C0000   286737 bytes  holds this build's image\n"
            "  tx           0x820000   286737 bytes  holds this build's image\n"
            "  ntx          0x880000   286737 bytes  holds this build's image\n"
            "commands: 7 received (11 bytes, 0 of them download data, 0 ignored)\n"
            "  F2276 e*4 I X\n"
            "told: 'X' yes, \"Z97\" no\n"
            "verdict: NOT bootable (no complete main firmware in section 0)\n");
}

TEST(Oracle, RendersAsJsonWithEveryByteEscaped) {
  SimUnit unit(Preset("current-unit"));
  // The five bytes of F2276 run from 0 to 4000 µs, so it is stamped 4000. The seven bytes starting
  // at 1,005,000 end at 1,011,000, and 12 bytes are received in all.
  uint64_t at = Feed(unit, "F2276", 0);
  Feed(unit,
       std::string_view("A\"\\\x01\xFF"
                        "00",
                        7),
       at + 1'000'000);
  std::string json = unit.Report().Json();
  // Only the first 118 characters are compared, which runs through the powered field.
  EXPECT_EQ(json.substr(0, 118),
            "{\"identity\":\"042019.16.0457\",\"sw_revision\":\"042019\",\"device_id\":22,"
            "\"serial_number\":1111,\"mode\":\"normal\",\"powered\":true");
  EXPECT_NE(json.find("{\"name\":\"section 0\",\"address\":131072,\"length\":425482,"
                      "\"content\":\"current\",\"holds_image\":true}"),
            std::string::npos);
  EXPECT_NE(json.find("\"commands\":[{\"at_us\":4000,\"text\":\"F2276\"},"
                      "{\"at_us\":1011000,\"text\":\"A\\\"\\\\\\u0001\\u00ff00\"}]"),
            std::string::npos)
      << json;
  EXPECT_TRUE(
      json.ends_with("\"bytes_received\":12,\"data_bytes_received\":0,\"ignored_bytes\":0,"
                     "\"told_abort\":false,\"told_finish\":false,\"bootable\":true}"));
}

}  // namespace
}  // namespace halvex::sim
