// The history file: appends from many threads at once never interleave, a
// line cut short never swallows the next record, nothing is written through
// a link, and reading passes over damaged lines by number.
#include "history/history_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/safe_file.h"
#include "tests/common/scratch_dir.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class HistoryFileTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir_{"halvex-history"};
  fs::path file_ = dir_.path() / "data" / "halvex-updater" / "history.jsonl";
};

TEST_F(HistoryFileTest, RecordsKeptAtOnceByManyUnitsNeverInterleave) {
  constexpr int kUnits = 32, kRecords = 20;
  std::vector<std::thread> units;
  for (int unit = 0; unit < kUnits; ++unit) {
    units.emplace_back([&, unit] {
      ServiceRecord record;
      record.port = "/dev/ttyUSB" + std::to_string(unit);
      // About as long as a real record: a long status text.
      record.facts.last_status = std::string(1500, static_cast<char>('a' + unit % 26));
      for (int i = 0; i < kRecords; ++i) {
        record.exit_code = i;
        EXPECT_EQ(KeepRecord(file_, record), "");
      }
    });
  }
  for (std::thread& unit : units) unit.join();

  const History history = ReadHistory(file_);
  EXPECT_EQ(history.error, "");
  EXPECT_TRUE(history.damaged.empty());
  ASSERT_EQ(history.records.size(), size_t{kUnits * kRecords});
  std::vector<int> next(kUnits, 0);
  for (const HistoryLine& line : history.records) {
    const json record = json::parse(line.text);
    const int unit = std::stoi(record["port"].get<std::string>().substr(11));
    EXPECT_EQ(record["exit_code"], next[unit]++);  // each unit's records in its order
    EXPECT_EQ(record["status"], std::string(1500, static_cast<char>('a' + unit % 26)));
  }
}

TEST_F(HistoryFileTest, ALineCutShortIsEndedBeforeTheNextRecordAndPassedOverByNumber) {
  fs::create_directories(file_.parent_path());
  Write(file_, "{\"run\":\"update\"}\n\n{\"run\":\"upd");  // a record cut short, no newline
  ServiceRecord record;
  ASSERT_EQ(KeepRecord(file_, record), "");
  ASSERT_EQ(AppendLine(file_, "not json\n"), "");
  ASSERT_EQ(AppendLine(file_, "[1, 2]\n"), "");

  const History history = ReadHistory(file_);
  ASSERT_EQ(history.records.size(), 2u);
  EXPECT_EQ(history.records[0].number, 1u);
  EXPECT_EQ(history.records[1].number, 4u);
  EXPECT_EQ(json::parse(history.records[1].text)["run"], "update");
  EXPECT_EQ(history.damaged, (std::vector<size_t>{3, 5, 6}));
}

TEST_F(HistoryFileTest, NoFileYetIsAnEmptyHistory) {
  const History history = ReadHistory(file_);
  EXPECT_EQ(history.error, "");
  EXPECT_TRUE(history.records.empty());
  EXPECT_FALSE(fs::exists(file_.parent_path()));
}

TEST_F(HistoryFileTest, ADirectoryAtTheNameIsRefusedAndLeftAsItWas) {
  fs::create_directories(file_);
  EXPECT_EQ(KeepRecord(file_, ServiceRecord{}), kNotARegularFile);
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_TRUE(fs::is_empty(file_));
}

}  // namespace
}  // namespace halvex
