// The reply parsers, the revision order and the write mode rule.
#include "protocol/replies.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/identify.h"

namespace halvex {
namespace {

using namespace std::string_literals;

// Each case fixes how far ParseIdentity gets through a hex "revision.id.serial" reply: fields
// counts the parts read before the first that fails, and every field after it stays 0. For
// example, "042019.x6.0457" stops at the 'x', giving 1 field with only the revision set, while a
// leading letter or space gives 0 fields.
TEST(ParseIdentity, ReadsTheFieldsThatCame) {
  struct Case {
    std::string reply;
    int fields;
    uint32_t revision, device_id, serial;
  };
  // The revision takes at most six digits, so a seventh digit where the point is expected ends the
  // parse after one field, and the embedded NUL in the last case ends it after two.
  const Case cases[] = {
      {"042019.16.0457", 3, 0x042019, 0x16, 0x457},
      {"042019.16.04d2", 3, 0x042019, 0x16, 1234},
      {"ABCDEF.FF.FFFF", 3, 0xABCDEF, 0xFF, 0xFFFF},
      {"42019.16.457", 3, 0x42019, 0x16, 0x457},  // fewer digits still parse
      {"0420191.16.0457", 1, 0x042019, 0, 0},     // a seventh digit is no point
      {"042019.16", 2, 0x042019, 0x16, 0},
      {"042019.16.", 2, 0x042019, 0x16, 0},
      {"042019.", 1, 0x042019, 0, 0},
      {"042019", 1, 0x042019, 0, 0},
      {"", 0, 0, 0, 0},
      {"Ok", 0, 0, 0, 0},
      {"g42019.16.0457", 0, 0, 0, 0},
      {" 42019.16.0457", 0, 0, 0, 0},
      {"042019.x6.0457", 1, 0x042019, 0, 0},
      {"042019.16.%n%n", 2, 0x042019, 0x16, 0},
      {"042019.16\0.0457"s, 2, 0x042019, 0x16, 0},
  };
  for (const Case& c : cases) {
    Identity id = ParseIdentity(c.reply);
    EXPECT_EQ(id.fields, c.fields) << c.reply;
    EXPECT_EQ(id.revision, c.revision) << c.reply;
    EXPECT_EQ(id.device_id, c.device_id) << c.reply;
    EXPECT_EQ(id.serial, c.serial) << c.reply;
  }
}

// The reply must start with exactly upper-case "CS=" followed by at least one hex digit; up to
// eight digits are read and the rest is ignored. For example, "CS=0225a3c59" gives 0x0225A3C5,
// while a space, a sign or no digit gives no value.
TEST(ParseChecksum, TakesUpToEightHexDigitsAfterCsEquals) {
  struct Case {
    std::string reply;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {"CS=0001a2b3", 0x1A2B3},      {"CS=0001A2B3", 0x1A2B3},
      {"CS=ffffffff", 0xFFFFFFFF},   {"CS=00000000", 0},
      {"CS=1a2b", 0x1A2B},           {"CS=0225a3c5x", 0x0225A3C5},
      {"CS=0225a3c59", 0x0225A3C5},  {"", std::nullopt},
      {"CS=", std::nullopt},         {"CS=zz", std::nullopt},
      {"cs=0001a2b3", std::nullopt}, {"XCS=0001a2b3", std::nullopt},
      {"CS= 1a2b", std::nullopt},    {"CS=-1", std::nullopt},
      {"C", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseChecksum(c.reply), c.value) << c.reply;
}

// Each of the first eight characters is taken as a digit by subtracting '0', with no check.
// "0100210A" therefore adds 17 in the last place, and a reply shorter than eight characters gives
// the value of what is there with complete false.
TEST(ParseChipVersion, ReadsEightCharactersAsDigits) {
  struct Case {
    std::string reply;
    int32_t value;
    bool complete;
  };
  const Case cases[] = {
      {"01002100", 1002100, true},
      {"01002000", 1002000, true},
      {"01002101", 1002101, true},
      {"0100210", 100210, false},
      {"", 0, false},
      {"0100210A", 1002100 + ('A' - '0'), true},  // no digit check
      {"010021000", 1002100, true},               // only the first eight count
  };
  for (const Case& c : cases) {
    ChipVersion version = ParseChipVersion(c.reply);
    EXPECT_EQ(version.value, c.value) << c.reply;
    EXPECT_EQ(version.complete, c.complete) << c.reply;
  }
}

// A revision is read as hex MMDDYY and compared by year (low byte), then month (high byte), then
// day. So 0x042019 is newer than 0x042307, because year 19 beats 07 before the months are looked
// at.
TEST(CompareRev, OrdersYearThenMonthThenDay) {
  struct Case {
    uint32_t a, b;
    int result;
  };
  const Case cases[] = {
      {0x042019, 0x042307, 1},                            // year 19 is newer than year 07
      {0x123118, 0x010119, -1},                           // year first
      {0x042019, 0x042019, 0},  {0x042119, 0x042019, 1},  // same year and month, later day
      {0x020219, 0x042019, -1},                           // same year, earlier month
      {0x010120, 0x042019, 1},  {0x123118, 0x020219, -1},
      {0x050106, 0x042307, -1}, {0x042207, 0x042307, -1},
  };
  // Each pair is checked in both orders, so swapping the arguments must negate the result.
  for (const Case& c : cases) {
    EXPECT_EQ(CompareRev(c.a, c.b), c.result) << std::hex << c.a << " vs " << c.b;
    EXPECT_EQ(CompareRev(c.b, c.a), -c.result) << std::hex << c.b << " vs " << c.a;
  }
}

// Scratch mode needs normal firmware whose revision is not older than 0x042307 in CompareRev's
// order: 0x042019 qualifies through its year 19, and 0x042207 does not. The boot loader cases all
// give direct mode.
TEST(WriteModeFor, ScratchOnlyForNormalFirmwareFrom042307) {
  struct Case {
    bool boot_loader;
    uint32_t revision;
    WriteMode mode;
  };
  const Case cases[] = {
      {false, 0x042307, WriteMode::kScratch}, {false, 0x042019, WriteMode::kScratch},
      {false, 0x042207, WriteMode::kDirect},  {false, 0x050106, WriteMode::kDirect},
      {true, 0x042307, WriteMode::kDirect},   {true, 0x042019, WriteMode::kDirect},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteModeFor(c.boot_loader, c.revision), c.mode)
        << c.boot_loader << " " << std::hex << c.revision;
  }
}

}  // namespace
}  // namespace halvex
