// RunUpdate in real time over a pty against the simulated unit: the device
// layer, the real clock and the unit's own pace together. Takes the
// protocol's time: about half a minute for the complete update.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim/pty_server.h"
#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

class OverPty : public ::testing::Test {
 protected:
  // Serves `unit` and runs one update against it; returns the unit's report
  // once it has taken the run's last bytes.
  sim::OracleReport RunAgainst(const sim::UnitConfig& unit, RunOutcome expected) {
    sim::PtyServer server(unit);
    std::string error;
    EXPECT_TRUE(server.Start({}, &error)) << error;
    EXPECT_EQ(RunUpdate(host_, server.port_name().c_str(), 115200), expected);
    host_.CloseLog();
    EXPECT_TRUE(server.WaitForRunEnd(5000));
    return server.Report();
  }

  std::string Log() const {
    std::ifstream log(dir_.path() / "solvaro_update.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }

  TempCurrentDir dir_;
  RecordingHost host_;
};

TEST_F(OverPty, CompleteUpdateInScratchMode) {
  sim::OracleReport report = RunAgainst(sim::Preset("current-unit"), RunOutcome::kSuccess);
  EXPECT_EQ(LogLines(Log()),
            Join({ConnectLines(), IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
                  ModeLines(false), Section0EraseLines(WriteMode::kScratch),
                  Section0WriteLines(WriteMode::kScratch)}));
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "Update successfully complete!");
  EXPECT_TRUE(report.area(sim::AreaId::kScratch).holds_image());
  EXPECT_TRUE(report.area(sim::AreaId::kSection0).holds_image());
  EXPECT_TRUE(report.told_finish);
  EXPECT_FALSE(report.told_abort);
  EXPECT_TRUE(report.bootable);
}

TEST_F(OverPty, AnotherModelIsRefused) {
  sim::OracleReport report = RunAgainst(sim::Preset("other-model"), RunOutcome::kRefused);
  EXPECT_EQ(LogLines(Log()).back(),
            "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
            "Serial: 1111\n");
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "Update cannot be made.");
  ASSERT_FALSE(report.commands.empty());
  EXPECT_EQ(report.commands.back().text, "X");
  EXPECT_EQ(report.data_bytes_received, 0u);
}

}  // namespace
}  // namespace halvex::testing
