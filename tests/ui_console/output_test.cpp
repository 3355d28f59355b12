// halvex-update in real time against simulated units over ptys when its
// output has nowhere to go: a reader that has gone (`| head -1`) or one that
// reads nothing until the end (a paused terminal, a full pipe). Every output
// the console has (an update, an identification, several units, the port
// list) loses or holds back only its output: each run ends its session with
// its unit as it would have, in the time a run takes, and exits with its code.
// About 40 seconds each, the runs going on at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/config.h"
#include "sim/pty_server.h"
#include "tests/ui_console/child.h"
#include "tests/ui_console/json_lines.h"
#include "tests/ui_console/scratch_dir.h"

namespace halvex::console {
namespace {

namespace fs = std::filesystem;
using ::halvex::testing::Child;
using ::halvex::testing::ChildOutput;
using ::halvex::testing::JsonLines;
using json = nlohmann::json;
using std::chrono::seconds;

constexpr char kProgram[] = HALVEX_UPDATE;
constexpr char kUpdateLogEnd[] = "Status: Total update complete.\n";
constexpr char kIdentifyLogEnd[] = "Status: The unit was identified; nothing was written to it.\n";
// Far beyond the 40 seconds an update of a current unit takes at 230400 baud.
constexpr uint32_t kRunEndMs = 180000;

class OutputTest : public ::testing::Test {
 protected:
  // A unit with only its main firmware due, served on a pty of its own.
  sim::PtyServer& ServeUnit() {
    units_.push_back(std::make_unique<sim::PtyServer>(sim::Preset("current-unit")));
    std::string error;
    EXPECT_TRUE(units_.back()->Start({}, &error)) << error;
    return *units_.back();
  }
  // A directory of its own for each program: a run writes its log there.
  std::string Dir(const std::string& name) {
    fs::create_directory(dir_.path() / name);
    return (dir_.path() / name).string();
  }
  std::string ReadFile(const std::string& dir, const std::string& name) {
    return testing::ReadFile(fs::path(dir) / name);
  }
  static std::string LogOf(const sim::PtyServer& unit) {
    return "solvaro_update-pts-" + fs::path(unit.port_name()).filename().string() + ".log";
  }
  // The unit's session ended as an update's does: "Z97" its last command, its
  // firmware whole.
  static void ExpectUpdated(sim::PtyServer& unit) {
    ASSERT_TRUE(unit.WaitForRunEnd(kRunEndMs)) << unit.port_name();
    sim::OracleReport report = unit.Report();
    ASSERT_FALSE(report.commands.empty());
    EXPECT_EQ(report.commands.back().text, "Z97");
    EXPECT_FALSE(report.told_abort);
    EXPECT_TRUE(report.bootable);
  }
  // The unit's session ended as an identification's does: 'X', nothing written.
  static void ExpectIdentified(sim::PtyServer& unit) {
    ASSERT_TRUE(unit.WaitForRunEnd(kRunEndMs)) << unit.port_name();
    sim::OracleReport report = unit.Report();
    ASSERT_FALSE(report.commands.empty());
    EXPECT_EQ(report.commands.back().text, "X");
    EXPECT_EQ(report.data_bytes_received, 0u);
  }

  testing::ScratchDir dir_{"halvex-output"};
  std::vector<std::unique_ptr<sim::PtyServer>> units_;
};

// Standard output and error both closed at once, as `| head -1` leaves them
// once it has its line: no output can go, and the runs go on to their ends,
// their logs and their exit codes.
TEST_F(OutputTest, AClosedOutputEndsNoRunAndNoSession) {
  sim::PtyServer& updated = ServeUnit();
  sim::PtyServer& identified = ServeUnit();
  sim::PtyServer& first = ServeUnit();
  sim::PtyServer& second = ServeUnit();
  const std::string update_dir = Dir("update"), identify_dir = Dir("identify"),
                    several_dir = Dir("several");

  Child update(kProgram,
               {"--port", updated.port_name(), "--speed", "230400", "--allow-test-images"},
               update_dir, ChildOutput::kClosed);
  Child identify(kProgram, {"--port", identified.port_name(), "--identify", "--json"}, identify_dir,
                 ChildOutput::kClosed);
  Child several(kProgram,
                {"--port", first.port_name(), "--port", second.port_name(), "--json", "--speed",
                 "230400", "--allow-test-images"},
                several_dir, ChildOutput::kClosed);
  Child list(kProgram, {"--list-ports"}, Dir("list"), ChildOutput::kClosed);

  EXPECT_EQ(list.Wait(seconds(30)), 0);
  EXPECT_EQ(identify.Wait(seconds(60)), 0);
  ExpectIdentified(identified);
  EXPECT_TRUE(ReadFile(identify_dir, "solvaro_update.log").ends_with(kIdentifyLogEnd));

  EXPECT_EQ(update.Wait(seconds(kRunEndMs / 1000)), 0);
  ExpectUpdated(updated);
  EXPECT_TRUE(ReadFile(update_dir, "solvaro_update.log").ends_with(kUpdateLogEnd));

  EXPECT_EQ(several.Wait(seconds(kRunEndMs / 1000)), 0);
  for (sim::PtyServer* unit : {&first, &second}) {
    SCOPED_TRACE(unit->port_name());
    ExpectUpdated(*unit);
    EXPECT_TRUE(ReadFile(several_dir, LogOf(*unit)).ends_with(kUpdateLogEnd));
  }
}

// Standard output a pipe of one page that nobody reads until the runs have
// ended with their units: the runs never wait for it, one unit's or several
// units', and what they printed comes whole once it is read.
TEST_F(OutputTest, OutputNobodyReadsHoldsUpNoRun) {
  sim::PtyServer& alone = ServeUnit();
  sim::PtyServer& first = ServeUnit();
  sim::PtyServer& second = ServeUnit();

  Child update(kProgram,
               {"--port", alone.port_name(), "--json", "--speed", "230400", "--allow-test-images"},
               Dir("alone"), ChildOutput::kSmallPipe);
  Child several(kProgram,
                {"--port", first.port_name(), "--port", second.port_name(), "--json", "--speed",
                 "230400", "--allow-test-images"},
                Dir("several"), ChildOutput::kSmallPipe);

  // Each program's output is read only once its units' sessions have ended.
  ExpectUpdated(alone);
  ASSERT_EQ(update.Wait(seconds(30)), 0) << update.err();
  // More than the pipe holds: the rest waited while the run went on.
  EXPECT_GT(update.out().size(), 4096u);
  std::vector<json> events = JsonLines(update.out());
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["event"], "status");
  EXPECT_EQ(events[events.size() - 2]["text"], "Update successfully complete!");
  EXPECT_EQ(events.back(), json({{"event", "end"}, {"outcome", "success"}, {"exit_code", 0}}));

  ExpectUpdated(first);
  ExpectUpdated(second);
  ASSERT_EQ(several.Wait(seconds(30)), 0) << several.err();
  EXPECT_GT(several.out().size(), 4096u);
  events = JsonLines(several.out());
  ASSERT_FALSE(events.empty());
  int ends = 0;
  for (const json& event : events) ends += event["event"] == "end";
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(events.back()["event"], "summary");
  EXPECT_EQ(events.back()["exit_code"], 0);
}

}  // namespace
}  // namespace halvex::console
