// Steps 5 and 6 against the simulated unit: the model table, identities that
// do not come whole, the chip version replies and the operating mode check.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

using sim::FaultKind;

class Identification : public RunTest {
 protected:
  // Exact match against any command of the whole run.
  bool Sent(const RunRecord& run, const std::string& command) const {
    return std::find(run.commands.begin(), run.commands.end(), command) != run.commands.end();
  }

  // A refused unit hears "I" and then only 'X'; the box has the error icon.
  void ExpectRefused(const RunRecord& run, const std::string& line, const std::string& box) {
    EXPECT_EQ(run.outcome, RunOutcome::kRefused);
    // Only the last log line is compared; earlier lines may vary with the case.
    EXPECT_EQ(LogLines(run.log).back(), line);
    EXPECT_EQ(run.commands, Join({ConnectCommands(), {"I", "X"}}));
    EXPECT_EQ(OnlyBox().text, box);
    EXPECT_EQ(OnlyBox().value, static_cast<int>(BoxStyle::kError));
    EXPECT_EQ(EndingOf(line), "SXCB");
    EXPECT_TRUE(PortFreeAgain());
  }
};

// 0x16 is accepted. 0x10 to 0x15 each name a different Halvex model. 0x0F and 0x00 both name
// Norvel. 0x17 and 0xFF are unknown. The id is printed in lowercase hex without padding, as in
// "id(f)".
TEST_F(Identification, ModelTable) {
  struct Case {
    uint8_t device_id;
    const char* line;  // nullptr: accepted
    const char* box;
  };
  const Case cases[] = {
      {0x16, nullptr, nullptr},
      {0x15,
       "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x14,
       "Error: Need HalvexC update sw. This update is for the HalvexA-- id(14). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x13,
       "Error: Need HalvexD update sw. This update is for the HalvexA-- id(13). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x12,
       "Error: Need HalvexE update sw. This update is for the HalvexA-- id(12). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x11,
       "Error: Need HalvexF update sw. This update is for the HalvexA-- id(11). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x10,
       "Error: Need HalvexG update sw. This update is for the HalvexA-- id(10). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x0F,
       "Error: Need Norvel update sw. This update is for the Halvex-- id(f). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x00,
       "Error: Need Norvel update sw. This update is for the Halvex-- id(0). SW Rev:042019 "
       "Serial: 1234\n",
       "Update cannot be made."},
      {0x17, "Status: Unknown device id(17). SW Rev:042019 Serial: 1234\n",
       "Unknown device. Update cannot be made."},
      {0xFF, "Status: Unknown device id(ff). SW Rev:042019 Serial: 1234\n",
       "Unknown device. Update cannot be made."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.device_id));
    sim::UnitConfig unit = sim::Preset("current-unit");
    unit.device_id = c.device_id;
    // 0x04d2 is 1234, which is how the serial appears in every expected line.
    unit.serial_number = 0x04d2;
    // Stopping at the updater's revision line ends an accepted unit as kStopped, right after its
    // identity line, instead of running a full update.
    RunRecord run = Run(unit, kMethodAuto, 115200, false,
                        [](ObservingHost& host) { host.StopAt("This updater is Rev:"); });
    if (!c.line) {
      EXPECT_EQ(run.outcome, RunOutcome::kStopped);
      EXPECT_NE(run.log.find("Status: HalvexA SW Rev:042019 Serial:1234  baud rate:115200\n"),
                std::string::npos);
      continue;
    }
    ExpectRefused(run, c.line, c.box);
  }
}

// An identity that does not come whole names no model: the unit is refused as
// unknown, with zeros for what is missing, and never sent to another updater.
TEST_F(Identification, IdentityNotWhole) {
  struct Case {
    const char* answer;
    const char* line;
  };
  // Missing fields show as zeros: "042019.15" keeps its id but has serial 0. "Ok" or no answer at
  // all also zeroes the revision.
  const Case cases[] = {
      {"042019.16", "Status: Unknown device id(16). SW Rev:042019 Serial: 0\n"},
      {"042019.15", "Status: Unknown device id(15). SW Rev:042019 Serial: 0\n"},
      {"042019", "Status: Unknown device id(0). SW Rev:042019 Serial: 0\n"},
      {"Ok", "Status: Unknown device id(0). SW Rev:000000 Serial: 0\n"},
      {"", "Status: Unknown device id(0). SW Rev:000000 Serial: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    sim::UnitConfig unit = sim::Preset("current-unit");
    unit.faults.commands = {
        Fault("I", 1, *c.answer ? FaultKind::kWrongAnswer : FaultKind::kSilence, c.answer)};
    RunRecord run = Run(unit);
    ExpectRefused(run, c.line, "Unknown device. Update cannot be made.");
  }
}

TEST_F(Identification, ChipVersionReplies) {
  struct Case {
    const char* answer;  // to the rx read
    const char* line;
    bool current;
  };
  // Only "01002100" is current. Each character counts as its code minus '0', weighted by position.
  // So "%s%n%x%d" reads as -11, 67, -11, 62, -11, 72, -11, 52, which gives -43483858.
  const Case cases[] = {
      {"01002100", "Status: RX fw ver = 1002100, rd:01002100\n", true},
      {"01002000", "Status: RX fw ver = 1002000, rd:01002000\n", false},
      {"01002101", "Status: RX fw ver = 1002101, rd:01002101\n", false},
      {"0100210", "Status: RX fw ver = 100210, rd:0100210\n", false},
      // Shown as received: a '%' in a reply is text, never a format.
      {"%s%n%x%d", "Status: RX fw ver = -43483858, rd:%s%n%x%d\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    sim::UnitConfig unit = sim::Preset("current-unit");
    // Count 1 targets the first "R" sent, which is the rx read.
    unit.faults.commands = {Fault("R", 1, FaultKind::kWrongAnswer, c.answer)};
    RunRecord run = Run(unit);
    EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
    EXPECT_NE(run.log.find(std::string("Status: Checking firmware version...\n") + c.line),
              std::string::npos);
    // A chip that is not current is erased, written and verified.
    EXPECT_EQ(Sent(run, "S793Ec1"), !c.current);
    EXPECT_EQ(run.log.find("Status: Section rx data OK\n") != std::string::npos, !c.current);
  }
}

TEST_F(Identification, OperatingMode) {
  struct Case {
    const char* name;
    sim::UnitConfig unit;
    const char* line;  // after "Status: Checking the mode of communication...\n"
    bool asks_boot_loader;
  };
  // Silence to "H0" is taken as normal mode. So is an Ok followed by an extra byte, even on a unit
  // in its boot loader, so only the exact answer means boot loader.
  sim::UnitConfig silent = sim::Preset("current-unit");
  silent.faults.commands = {Fault("H0", 1, FaultKind::kSilence)};
  sim::UnitConfig ok_and_more = sim::Preset("fresh-unit");
  ok_and_more.faults.commands = {Fault("H0", 1, FaultKind::kExtraBytes, "\r")};
  sim::UnitConfig boot_loader = sim::Preset("fresh-unit");
  // '%' in the version must come out literally in the log.
  boot_loader.boot_loader_version = "v%d 100%";
  const Case cases[] = {
      {"no answer to H0", silent, "Status: We are in normal operation mode\n", false},
      {"Ok and a further byte", ok_and_more, "Status: We are in normal operation mode\n", false},
      {"boot loader", boot_loader, "Status: We are in boot loader mode\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run stops at section 0's download, after the mode and boot loader lines have been
    // logged.
    RunRecord run = Run(c.unit, kMethodAuto, 115200, false,
                        [](ObservingHost& host) { host.StopAt("Status: Downloading section 0"); });
    EXPECT_NE(run.log.find(std::string("Status: Checking the mode of communication...\n") + c.line),
              std::string::npos);
    EXPECT_EQ(Sent(run, "H1"), c.asks_boot_loader);
    if (c.asks_boot_loader) {
      EXPECT_NE(run.log.find("Status: Checking boot loader version...\n"
                             "Status: Boot loader version is v%d 100%\n"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace halvex::testing
