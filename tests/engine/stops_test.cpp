// The user's stop (a console's second Ctrl-C, SIGTERM) at a moment inside
// every kind of wait of a run, in virtual time: the run ends within a second,
// 'X' the last byte on the wire, then the port closed, the stop line and its
// box. Once the last image's check has begun the run finishes instead.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

constexpr char kStoppedLine[] = "Status: Update stopped by the user.\n";
constexpr char kStoppedBox[] =
    "Update stopped before it was complete. The unit may not start until it is updated again: "
    "run the update again.";
constexpr uint64_t kMs = 1000;
// Every wait looks at the stop at least every 100 ms (the pause with the port
// closed, 200 ms, once the port is open again): with the 'X' and its pause a
// stopped run ends within a quarter of a second, well within its second.
constexpr uint64_t kMostAfterStopUs = 250'000;

struct StopCase {
  const char* wait;
  sim::UnitConfig unit;
  // The stop comes `delay_us` after the status text (or line) that begins so.
  const char* after;
  uint64_t delay_us;
  const char* last_line;  // the log's line before the stop line
  // Whether the unit takes 'X' as a command: not while it still waits for
  // the rest of a block that went out short.
  bool x_is_a_command = true;
};

sim::UnitConfig Unit(const char* preset, const std::function<void(sim::UnitConfig&)>& change) {
  sim::UnitConfig unit = sim::Preset(preset);
  change(unit);
  return unit;
}

class Stop : public RunTest {};

TEST_F(Stop, InsideEveryKindOfWaitEndsTheRunWithinASecondWithX) {
  auto as_is = [](sim::UnitConfig&) {};
  const StopCase cases[] = {
      {"the second after the wake command", sim::Preset("current-unit"), "Status: Connect to",
       500 * kMs, "Status: Connect to Solvaro Video Processor...\n"},
      {"the link check's reply wait", sim::Preset("current-unit"), "Status: Connect to", 1200 * kMs,
       "Status: Connect to Solvaro Video Processor...\n"},
      // Looked at once the port is open again: 'X' reaches the unit at its new speed.
      {"the pause with the port closed", sim::Preset("current-unit"),
       "Status: Set communication speed", 100 * kMs, "Status: Set communication speed...\n"},
      {"the reads of a silent unit's answers to the wake bytes",
       Unit("current-unit",
            [](sim::UnitConfig& u) { u.faults.commands = {Fault("B", 1, sim::FaultKind::kMute)}; }),
       "Status: Set communication speed", 3000 * kMs, "Status: Set communication speed...\n"},
      {"a slow erase", Unit("fresh-unit", [](sim::UnitConfig& u) { u.erase_step_ms = 3000; }),
       "Using FPGA loc", 10'000 * kMs, "Status: Erasing 2\n"},
      {"the five seconds after an erase", Unit("fresh-unit", as_is), "Status: Erasing 22",
       2000 * kMs, "Status: Erasing 22\n"},
      {"the second before a checksum is read", Unit("fresh-unit", as_is), "Status: extra len",
       500 * kMs, "Status: extra len 286737\n"},
      {"the filler bytes after a short write",
       Unit("fresh-unit",
            [](sim::UnitConfig& u) {
              u.faults.stall_at_byte = 3'000'000;
              u.faults.stall_ms = 3000;
            }),
       "Comm Error", 1000 * kMs, "Comm Error\n", false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.wait);
    RunRecord run = Run(c.unit, kMethodAuto, 115200, true,
                        [&](ObservingHost& host) { host.StopAfter(c.after, c.delay_us); });
    EXPECT_EQ(run.outcome, RunOutcome::kStopped);
    Lines log = LogLines(run.log);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{c.last_line, kStoppedLine}));
    EXPECT_EQ(OnlyBox().text, kStoppedBox);
    EXPECT_EQ(EndingOf(kStoppedLine), c.x_is_a_command ? "XCSB" : "CSB");
    EXPECT_EQ(run.report.told_abort, c.x_is_a_command);
    const std::string wire = rig().line().BytesToUnit();
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.back(), 'X');
    ASSERT_NE(host().stop_time_us(), UINT64_MAX);
    EXPECT_LE(rig().clock().NowUs() - host().stop_time_us(), kMostAfterStopUs);
  }
}

// The stop during the pause of the speed change waits for the port to open
// again, so that 'X' finds the unit at its new speed and ends its session.
TEST_F(Stop, DuringTheSpeedChangeReachesTheUnitAtItsNewSpeed) {
  RunRecord run = Run(
      sim::Preset("current-unit"), kMethodAuto, 115200, false,
      [](ObservingHost& host) { host.StopAfter("Status: Set communication speed", 100 * kMs); });
  EXPECT_EQ(run.outcome, RunOutcome::kStopped);
  ASSERT_FALSE(run.commands.empty());
  EXPECT_EQ(run.commands.back(), "X");
  EXPECT_TRUE(run.report.told_abort);
}

// Section 0 is the last image: from its check on, the run finishes with the
// copy and "Z97", whatever stop comes.
TEST_F(Stop, DuringTheLastImagesCheckLetsTheRunFinish) {
  RunRecord run =
      Run(sim::Preset("current-unit"), kMethodAuto, 115200, false,
          [](ObservingHost& host) { host.StopAfter("Status: Verifying section 0", 500 * kMs); });
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  EXPECT_EQ(LogLines(run.log),
            Join({ConnectLines(), IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
                  ModeLines(false), Section0EraseLines(WriteMode::kScratch),
                  Section0WriteLines(WriteMode::kScratch)}));
  ASSERT_GE(run.commands.size(), 8u);
  EXPECT_EQ(Lines(run.commands.end() - 8, run.commands.end()),
            (Lines{"L067E0A", "AB00000", "C", "A020000", "aB00000", "L067E0A", "G39", "Z97"}));
  EXPECT_EQ(OnlyBox().text, "Update successfully complete!");
  EXPECT_TRUE(run.report.bootable);
  EXPECT_FALSE(run.report.told_abort);
}

// An identification stopped in a wait ends as its refusals do, 'X' and the
// port closed, with a line of its own and no box: it changed nothing.
TEST_F(Stop, AnIdentificationStopsWithinASecondToo) {
  UnitSurvey survey;
  RunRecord run = Identify(
      sim::Preset("current-unit"), &survey, kMethodAuto, 115200,
      [](ObservingHost& host) { host.StopAfter("Status: Checking firmware version", 300 * kMs); });
  EXPECT_EQ(run.outcome, RunOutcome::kStopped);
  EXPECT_EQ(LogLines(run.log),
            Join({ConnectLines(),
                  {"Status: Checking firmware version...\n",
                   "Status: Identification stopped by the user; nothing was written to the "
                   "unit.\n"}}));
  EXPECT_TRUE(host().Boxes().empty());
  ASSERT_FALSE(run.commands.empty());
  EXPECT_EQ(run.commands.back(), "X");
  EXPECT_FALSE(rig().line().port_open());
  EXPECT_LE(rig().clock().NowUs() - host().stop_time_us(), kMostAfterStopUs);
}

}  // namespace
}  // namespace halvex::testing
