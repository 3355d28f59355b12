// Runs that once ended in "Update successfully complete!" with an image
// missing from the unit, each found by the fault campaign or by cutting
// runs short, and what the updater does about them now.
#include <gtest/gtest.h>

#include <string>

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

class Regression : public ::testing::Test {
 protected:
  ScopedWorkDir dir_;
};

// A unit in its boot loader whose answer to "H0" is lost is taken for normal
// firmware recent enough to copy: section 0 goes to the scratch area, and the
// boot loader ignores "G39". The copy is verified now, so the run fails with
// the section 0 checksum exit instead of a success over a broken firmware,
// and the next run, whose "H0" is answered, writes section 0 in place.
TEST_F(Regression, BootLoaderTakenForNormalFirmwareFailsAtTheCopy) {
  sim::UnitConfig config = sim::Preset("interrupted");
  config.faults.commands = {Fault("H0", 1, FaultKind::kSilence)};
  Rig rig(config);
  CheckedRun first = RunChecked(rig, kMethodAuto, 115200);
  EXPECT_TRUE(first.violations.empty());
  EXPECT_EQ(first.outcome, RunOutcome::kChecksumFailed);
  EXPECT_NE(first.log.find("Status: We are in normal operation mode\n"), std::string::npos);
  EXPECT_TRUE(first.log.ends_with(
      "Status: Perform copy\n"
      "Status: Verifying section 0 firmware checksum\n"
      "Status: Error verifying checksum. Remote checksum is 0x44e7479 Actual checksum is "
      "0x225a3c5\n"))
      << first.log;
  EXPECT_FALSE(rig.unit().Report().told_finish);
  EXPECT_FALSE(rig.unit().Report().bootable);

  rig.unit().PowerCycle();
  CheckedRun second = RunChecked(rig, kMethodAuto, 115200);
  EXPECT_EQ(second.outcome, RunOutcome::kSuccess);
  EXPECT_NE(second.log.find("Status: We are in boot loader mode\n"), std::string::npos);
  EXPECT_TRUE(CheckDelivered(rig.unit().Report(), false).empty());
}

// The unit answers the check of its copy only once the copy is done, which
// on a unit may take seconds: the run waits for it as for an erase.
TEST_F(Regression, ACopyAnsweredSecondsLaterIsStillVerified) {
  sim::UnitConfig config = sim::Preset("current-unit");
  // The current chips' three checks, section 0 in the scratch area, then the copy.
  config.faults.commands = {Fault("C", 5, FaultKind::kLateAnswer, 8000)};
  Rig rig(config);
  CheckedRun run = RunChecked(rig, kMethodAuto, 115200);
  EXPECT_TRUE(run.violations.empty());
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  EXPECT_TRUE(
      run.log.ends_with("Status: Perform copy\n"
                        "Status: Verifying section 0 firmware checksum\n"
                        "Status: Section 0 data OK\n"
                        "Status: Update to section 0 is complete\n"
                        "Status: Total update complete.\n"))
      << run.log;
  EXPECT_TRUE(CheckDelivered(rig.unit().Report(), false).empty());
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

}  // namespace
}  // namespace halvex::reliability
