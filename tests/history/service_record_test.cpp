// A service record as its line: one JSON object on one line, ASCII only,
// with the unit before, what was written and the outcome.
#include "history/service_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace halvex {
namespace {

using json = nlohmann::json;
using namespace std::chrono;

// A HalvexA in normal mode whose rx chip answered its version read with
// bytes a terminal would act on.
ServiceRecord CheckedUnit() {
  ServiceRecord record;
  // The start carries 900 ms, which its text drops rather than rounds up. The third value, 47100
  // ms, is what becomes 47.1 seconds.
  record.times = {sys_days{2026y / December / 13} + 10h + 16min + 15s + 900ms,
                  sys_days{2026y / December / 13} + 10h + 17min + 3s, milliseconds(47100)};
  record.program = "halvex-update";
  record.version = "1.0.0.1";
  // Written as six hex digits with the leading zero kept: "042019".
  record.updater_revision = 0x042019;
  record.images = "test images, not firmware";
  record.port = "/dev/ttyUSB0";
  record.line_speed = 230400;
  record.method = kMethodForce;
  // Shows up as revision "041519", device_id 22 (from 0x16) and serial 4660.
  record.facts.identity = Identity{0x041519, 0x16, 4660, 3};
  record.facts.model = "HalvexA";
  UnitSurvey before;
  before.write_mode = WriteMode::kScratch;
  before.fpga_probe = "Ok";
  // The literal is split so that the hex escape \xff ends there. Written as one, \xffbad would
  // read the letters b, a and d as more hex digits.
  before.chips[0] = {"rx",
                     "\x01\xff"
                     "bad",
                     {},
                     false,
                     false};
  before.chips[1] = {"tx", "01000900", {1000900, true}, true, true};
  before.chips[2] = {"ntx", "01001300", {1001300, true}, true, false};
  record.before = before;
  record.facts.begun = {"FPGA", "rx", "section 0"};
  // The record's status drops this trailing newline.
  record.facts.last_status = "Status: Checksum of rx is wrong\n";
  record.exit_code = 15;
  record.outcome = "checksum_failed";
  record.log = "/home/tech/solvaro_update.log";
  return record;
}

TEST(ServiceRecordTest, IsOneAsciiLineHoldingTheUnitBeforeWhatWasWrittenAndTheOutcome) {
  const std::string line = RecordLine(CheckedUnit());
  ASSERT_TRUE(line.ends_with("}\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  for (unsigned char c : line) EXPECT_LT(c, 0x80) << line;
  EXPECT_NE(line.find(R"("answer":"\u0001\u00ffbad")"), std::string::npos) << line;

  const json record = json::parse(line);
  EXPECT_EQ(record["run"], "update");
  EXPECT_EQ(record["started"], "2026-12-13T10:16:15Z");
  EXPECT_EQ(record["ended"], "2026-12-13T10:17:03Z");
  // This comes from the 47100 ms duration, not from the two printed times, which are 48 seconds
  // apart.
  EXPECT_EQ(record["seconds"], 47.1);
  EXPECT_EQ(record["updater_revision"], "042019");
  EXPECT_EQ(record["port"], "/dev/ttyUSB0");
  EXPECT_EQ(record["speed"], 230400);
  EXPECT_EQ(record["method"], "force");
  EXPECT_EQ(
      record["unit"],
      json({{"model", "HalvexA"}, {"device_id", 22}, {"serial", 4660}, {"revision", "041519"}}));
  // The survey's mode is not set above, and it reads "normal".
  EXPECT_EQ(record["before"]["mode"], "normal");
  EXPECT_EQ(record["before"]["write_mode"], "scratch");
  EXPECT_EQ(
      record["before"]["chips"][1],
      json({{"chip", "tx"}, {"answer", "01000900"}, {"version", 1000900}, {"current", true}}));
  EXPECT_FALSE(record["before"]["chips"][0].contains("version"));  // none could be read
  EXPECT_EQ(record["written"], json({"FPGA", "rx", "section 0"}));
  EXPECT_EQ(record["status"], "Status: Checksum of rx is wrong");
  EXPECT_EQ(record["outcome"], "checksum_failed");
  EXPECT_EQ(record["exit_code"], 15);
  EXPECT_EQ(record["log"], "/home/tech/solvaro_update.log");
}

// A unit that never answered: nothing is known of it, and the run made no log.
TEST(ServiceRecordTest, AUnitThatNeverAnsweredHasNoIdentityNorStateBefore) {
  ServiceRecord record = CheckedUnit();
  record.facts = {};
  record.before.reset();
  record.log.clear();
  // An empty begun list still gives an empty array, while the missing unit, survey and log each
  // give null.
  const json line = json::parse(RecordLine(record));
  EXPECT_TRUE(line["unit"].is_null());
  EXPECT_TRUE(line["before"].is_null());
  EXPECT_EQ(line["written"], json::array());
  EXPECT_TRUE(line["log"].is_null());
}

// Times are cut to the whole second, not rounded: 23:59:59.999 stays 23:59:59. The 2038 case is
// one second past the largest signed 32-bit count of seconds.
TEST(ServiceRecordTest, TimesAreUtcToTheSecond) {
  const struct {
    sys_time<milliseconds> time;
    const char* text;
  } cases[] = {
      {sys_days{1970y / January / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59Z"},
      {sys_days{2038y / January / 19} + 3h + 14min + 8s, "2038-01-19T03:14:08Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(UtcText(c.time), c.text);
}

}  // namespace
}  // namespace halvex
