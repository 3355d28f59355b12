// A device that goes away mid-run (an adapter pulled out), in virtual time:
// in every phase the run ends at once through that phase's exit, with the
// line that says the port is gone before the exit's own texts, writes nothing
// more to the dead device (no filler bytes, no 'X') and waits for nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

constexpr char kGone[] = "Status: The serial port is gone: it was unplugged or switched off.\n";
constexpr char kConnectFailed[] =
    "Failed to connect to Solvaro Video Processor. Please check all settings and make sure the "
    "unit is on, then try again. If you repeatedly get this message, try UNPLUG the POWER ADAPTER "
    "to the unit and then PLUG the POWER ADAPTER back to the unit, and immediately run this "
    "program and click on the Start button within 10 SECONDS, while the unit is still in "
    "\"booting\" mode. If it still fails, please contact Solvaro for repair and/or services.";
constexpr char kChecksumError[] =
    "Checksum error! Please lower the communication speed and try again.";

// After the byte that died, at most the pause of the write that carried it.
constexpr uint64_t kMostAfterDeathUs = 125'000;

struct GoneCase {
  const char* name;
  Method method;
  // The device dies once the unit has taken the bytes up to `after` (where
  // they first occur) and `more` beyond them.
  const char* after;
  size_t more;
  RunOutcome outcome;
  Lines log;
  const char* box;
  BoxStyle style;
};

class GoneDevice : public RunTest {};

TEST_F(GoneDevice, EndsEveryPhaseThroughItsExitAtOnce) {
  const sim::UnitConfig unit = sim::Preset("current-unit");
  const Lines identified =
      Join({ConnectLines(), IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
            ModeLines(false)});
  const Lines erased = Join({identified,
                             Section0EraseLines(WriteMode::kScratch),
                             {"   Start downloading at addr:0xb00000\n"}});
  const GoneCase cases[] = {
      {"connection: inside \"F2276\"",
       kMethodAuto,
       "F2",
       0,
       RunOutcome::kConnectionFailed,
       {"Status: Connect to Solvaro Video Processor...\n", kGone},
       kConnectFailed,
       BoxStyle::kError},
      {"speed change: among the wake bytes",
       kMethodAuto,
       "B115200",
       5,
       RunOutcome::kConnectionFailed,
       {"Status: Connect to Solvaro Video Processor...\n", "Status: Set communication speed...\n",
        kGone},
       "Cannot connect to Solvaro Video Processor at current baud rate. Please lower the "
       "connection speed and try again.",
       BoxStyle::kError},
      {"identification: no identity comes", kMethodAuto, "eeI", 0, RunOutcome::kRefused,
       Join({ConnectLines(),
             {"Status: Checking firmware version...\n", kGone,
              "Status: Unknown device id(0). SW Rev:000000 Serial: 0\n"}}),
       "Unknown device. Update cannot be made.", BoxStyle::kError},
      // The reads of the chip versions have no exit of their own.
      {"identification: a chip's version read", kMethodAuto, "A82D", 0,
       RunOutcome::kConnectionFailed,
       Join({ConnectLines(),
             {"Status: Checking firmware version...\n",
              "Status: RX fw ver = 1002100, rd:01002100\n", kGone}}),
       kConnectFailed, BoxStyle::kError},
      {"erase: once the unit erases", kMethodAuto, "S7958a7", 0, RunOutcome::kEraseFailed,
       Join({identified,
             {"Status: Downloading section 0 to scratch area\n",
              "Status: Erasing sector 88 to 91\n", kGone, "Status: erase failed.\n"}}),
       "Erase check failed", BoxStyle::kPlain},
      {"transfer: in the middle of a block of section 0", kMethodAuto, "AB04000D", 2000,
       RunOutcome::kDownloadFailed,
       Join({erased, {kGone, "Status: Download failed. Please retry\n"}}),
       "Download failed. Please lower the communication speed and try again.", BoxStyle::kError},
      // The FPGA transfer's exit is its checksum's, which cannot come.
      {"transfer: in the middle of a block of section 1", kMethodForce, "A104000D", 1000,
       RunOutcome::kChecksumFailed,
       Join({identified,
             {"Using FPGA loc:00\n"},
             ErasingLines(23),
             {kGone,
              "Status: Error verifying checksum. No remote checksum was received. Actual checksum "
              "is 0xd03026f\n"}}),
       kChecksumError, BoxStyle::kError},
      {"checksum: once section 0's check is asked for", kMethodAuto, "L067E0AAB00000C", 0,
       RunOutcome::kChecksumFailed,
       Join({erased,
             {"Status: Verifying section 0 firmware checksum\n", kGone,
              "Status: Error verifying checksum. No remote checksum was received. Actual checksum "
              "is 0x225a3c5\n"}}),
       kChecksumError, BoxStyle::kError},
      // The copy has no exit of its own; the unit never got it whole.
      {"copy: inside its commands", kMethodAuto, "A020000aB0", 0, RunOutcome::kConnectionFailed,
       Join({erased,
             {"Status: Verifying section 0 firmware checksum\n", "Status: Section 0 data OK\n",
              "Status: Perform copy\n", kGone}}),
       kConnectFailed, BoxStyle::kError},
  };
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Where the bytes are, from the same run with the device in place.
    Run(unit, c.method, 115200, true);
    const std::string wire = rig().line().BytesToUnit();
    size_t at = wire.find(c.after);
    ASSERT_NE(at, std::string::npos);
    const uint64_t death = at + std::string(c.after).size() + c.more;

    RunRecord run =
        Run(unit, c.method, 115200, true, [&](ObservingHost&) { rig().line().DieAfter(death); });
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(LogLines(run.log), c.log);
    HostEvent box = OnlyBox();
    EXPECT_EQ(box.text, c.box);
    EXPECT_EQ(box.value, static_cast<int>(c.style));
    // The unit got the bytes before the death and nothing after: no 'X'.
    EXPECT_EQ(rig().line().BytesToUnit(), wire.substr(0, death));
    EXPECT_EQ(rig().line().bytes_after_death(), 0u);
    EXPECT_FALSE(run.report.told_abort);
    EXPECT_FALSE(run.report.told_finish);
    EXPECT_FALSE(rig().line().port_open());
    // No wait after the death.
    uint64_t died_us = 0;
    for (const WireEvent& e : rig().line().trace()) {
      if (e.kind == WireEvent::kGone) died_us = e.at_us;
    }
    ASSERT_GT(died_us, 0u);
    EXPECT_LE(rig().clock().NowUs() - died_us, kMostAfterDeathUs);
  }
}

}  // namespace
}  // namespace halvex::testing
