// Runs that once ended in "Update successfully complete!" with an image
// missing from the unit, each found by the fault campaign or by cutting
// runs short, and what the updater does about them now.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/commands.h"
#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"

namespace halvex::reliability {
namespace {

using sim::AreaId;
using sim::Content;
using sim::FaultKind;

sim::CommandFault Fault(const char* command, uint32_t occurrence, FaultKind kind,
                        uint32_t delay_ms = 0) {
  return {command, occurrence, kind, "", delay_ms};
}

bool Holds(sim::SimUnit& unit, AreaId id) {
  return unit.Report().area(id).holds_image();
}

// Where "G39" begins on the wire in a run of `config` that goes undisturbed.
uint64_t CopyCommandAt(const sim::UnitConfig& config) {
  Rig rig(config);
  rig.tap().KeepWrites(true);
  RunChecked(rig, kMethodAuto, 115200);
  for (const WireTap::Write& write : rig.tap().writes()) {
    if (write.head == std::string_view(cmd::kCopy, 1)) return write.at;
  }
  ADD_FAILURE() << "no \"G39\" in the run";
  return 0;
}

class Regression : public ::testing::Test {
 protected:
  CurrentScratchDir dir_;
};

// Nothing is read after "G39", and "Z97" follows at once, so a copy the unit
// never made ends in a success: a boot loader whose "Ok" to "H0" was lost
// (taken for normal firmware; it ignores "G39"), or a "G39" lost on the line.
// A limit of the protocol; the next run, with its answers whole, recovers the
// unit: a boot loader gets section 0 written in place, normal firmware the
// copy once more.
TEST_F(Regression, ASuccessOverACopyNeverMadeIsRecoveredByTheNextRun) {
  sim::UnitConfig old_042307 = sim::Preset("current-unit");
  old_042307.sw_revision = 0x042307;
  old_042307.section0 = Content::kOld;
  struct Case {
    const char* name;
    sim::UnitConfig config;
    bool lose_g39;
    const char* second_mode;  // the second run's mode line
  };
  Case cases[] = {
      {"a boot loader whose \"Ok\" to \"H0\" is lost", sim::Preset("interrupted"), false,
       "Status: We are in boot loader mode\n"},
      {"\"G39\" lost on the line", old_042307, true, "Status: We are in normal operation mode\n"},
  };
  cases[0].config.faults.commands = {Fault("H0", 1, FaultKind::kSilence)};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t copy_at = c.lose_g39 ? CopyCommandAt(c.config) : 0;
    Rig rig(c.config);
    if (c.lose_g39) rig.tap().LoseBytes(copy_at, std::string_view(cmd::kCopy).size());
    CheckedRun first = RunChecked(rig, kMethodAuto, 115200);
    EXPECT_TRUE(first.violations.empty());
    EXPECT_EQ(first.outcome, RunOutcome::kSuccess);
    EXPECT_NE(first.log.find("Status: We are in normal operation mode\n"), std::string::npos);
    EXPECT_TRUE(
        first.log.ends_with("Status: Perform copy\n"
                            "Status: Update to section 0 is complete\n"
                            "Status: Total update complete.\n"))
        << first.log;
    sim::OracleReport report = rig.unit().Report();
    EXPECT_FALSE(report.area(AreaId::kSection0).holds_image());
    EXPECT_FALSE(UnseenCopyFailure(report, c.config.mode, first.log).empty());

    rig.unit().PowerCycle();
    CheckedRun second = RunChecked(rig, kMethodAuto, 115200);
    EXPECT_TRUE(second.violations.empty());
    EXPECT_EQ(second.outcome, RunOutcome::kSuccess);
    EXPECT_NE(second.log.find(c.second_mode), std::string::npos) << second.log;
    EXPECT_TRUE(CheckDelivered(rig.unit().Report(), false).empty());
  }
}

// With the method Force a current chip is erased and written again; a byte
// that arrives damaged in that rewrite is found by its checksum now.
TEST_F(Regression, AForcedChipRewriteThatArrivesDamagedFails) {
  sim::UnitConfig config = sim::Preset("current-unit");
  // The FPGA image and its pad byte come first: 2,902,288 data bytes.
  config.faults.corrupt_data_bytes = {2'902'288 + 1000};
  Rig rig(config);
  CheckedRun run = RunChecked(rig, kMethodForce, 115200);
  EXPECT_TRUE(run.violations.empty());
  EXPECT_EQ(run.outcome, RunOutcome::kChecksumFailed);
  EXPECT_NE(run.log.find("Status: Error on rx checksum. Remote checksum is 0x"), std::string::npos)
      << run.log;
  EXPECT_FALSE(Holds(rig.unit(), AreaId::kRx));
  EXPECT_TRUE(rig.unit().Report().told_abort);
}

// A run cut while writing a chip image leaves its version bytes in place (they
// lie early in the image). The next run checks the stored image of a chip
// whose version is current and writes it again when it does not add up.
TEST_F(Regression, AChipCutAfterItsVersionIsCheckedAndWrittenAgain) {
  sim::UnitConfig config = sim::Preset("current-unit");
  config.rx = Content::kOther;  // this build's image, its second half erased
  Rig rig(config);
  CheckedRun run = RunChecked(rig, kMethodAuto, 115200);
  EXPECT_TRUE(run.violations.empty());
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  EXPECT_NE(run.log.find("Status: RX fw ver = 1002100, rd:01002100\n"
                         "Status: The rx image in the unit is incomplete; it is written again\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("Status: Start downloading Rx\n"), std::string::npos);
  EXPECT_EQ(run.log.find("Status: Start downloading Tx\n"), std::string::npos);
  EXPECT_TRUE(CheckDelivered(rig.unit().Report(), false).empty());
}

// The unit's answer to the ntx version read comes a second late, after the
// next read has given up: its bytes wait in the queue. They were read as the
// FPGA location ("00" from "01001300"), so the image went to the low area
// while the unit keeps its FPGA at 0xC00000, and the run reported success
// over the old FPGA. The queue is now drained before the location is asked.
TEST_F(Regression, ALateAnswerIsNotTakenForTheFpgaLocation) {
  sim::UnitConfig config = sim::Preset("current-unit");
  config.fpga_probe_answer = "No";  // the FPGA image is due
  config.fpga_location = "99";
  config.fpga = Content::kOld;
  config.faults.commands = {Fault("R", 3, FaultKind::kLateAnswer, 1073)};
  Rig rig(config);
  CheckedRun run = RunChecked(rig, kMethodAuto, 115200);
  EXPECT_TRUE(run.violations.empty());
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  EXPECT_NE(run.log.find("Using FPGA loc:99\n"), std::string::npos) << run.log;
  EXPECT_TRUE(CheckDelivered(rig.unit().Report(), true).empty());
}

}  // namespace
}  // namespace halvex::reliability
