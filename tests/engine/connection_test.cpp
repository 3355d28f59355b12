// Steps 1 to 4 against the simulated unit: the link checks, the timing of the
// wake-up and the speed change on the wire, the speeds, a port that does not
// open, and the log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

using sim::CommandFault;
using sim::FaultKind;

constexpr uint64_t kMs = 1000;

class Connection : public RunTest {
 protected:
  // The times of the bytes the updater sent, in order.
  std::vector<uint64_t> SendTimes() {
    std::vector<uint64_t> times;
    for (const WireEvent& e : rig().line().trace()) {
      if (e.kind == WireEvent::kToUnit) times.push_back(e.at_us);
    }
    return times;
  }
  const WireEvent* Find(WireEvent::Kind kind, size_t nth = 0) {
    for (const WireEvent& e : rig().line().trace()) {
      if (e.kind == kind && nth-- == 0) return &e;
    }
    return nullptr;
  }
};

TEST_F(Connection, FirstLinkCheckNeedsExactlyOk) {
  struct Case {
    const char* name;
    std::vector<CommandFault> faults;  // on the first 'e'
    bool connects;
  };
  const Case cases[] = {
      {"Ok", {}, true},
      {"OK", {Fault("e", 1, FaultKind::kWrongAnswer, "OK")}, false},
      {"ok", {Fault("e", 1, FaultKind::kWrongAnswer, "ok")}, false},
      {"Ok\\r", {Fault("e", 1, FaultKind::kExtraBytes, "\r")}, false},
      {"OkOk", {Fault("e", 1, FaultKind::kExtraBytes, "Ok")}, false},
      {"silence", {Fault("e", 1, FaultKind::kSilence)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::UnitConfig unit = sim::Preset("other-model");  // a short run when it connects
    unit.faults.commands = c.faults;
    RunRecord run = Run(unit);
    EXPECT_EQ(run.outcome, c.connects ? RunOutcome::kRefused : RunOutcome::kConnectionFailed);
    EXPECT_EQ(run.log.find("Status: Connected\n") != std::string::npos, c.connects);
    if (!c.connects) {
      EXPECT_EQ(LogLines(run.log), Lines{"Status: Connect to Solvaro Video Processor...\n"});
      EXPECT_EQ(run.commands, (Lines{"F2276", "e"}));
      EXPECT_EQ(EndingOf(""), "CB");
      EXPECT_TRUE(OnlyBox().text.starts_with("Failed to connect to Solvaro Video Processor."));
    }
    EXPECT_TRUE(PortFreeAgain());
  }
}

TEST_F(Connection, WakeUpAndSpeedChangeTimingOnTheWire) {
  Run(sim::Preset("other-model"), kMethodAuto, 115200, true);
  std::vector<uint64_t> sent = SendTimes();
  ASSERT_GE(sent.size(), 5u + 1 + 7 + 20 + 1);
  // "F2276": its last byte, its pause (37 ms), 1000 ms, the drain's 5 ms, then 'e'.
  EXPECT_EQ(sent[5] - sent[4], 1042 * kMs);
  // Port closed after the speed command, open again 200 ms later at the new speed.
  const WireEvent* close = Find(WireEvent::kClose);
  const WireEvent* reopen = Find(WireEvent::kOpen, 1);
  ASSERT_TRUE(close && reopen);
  EXPECT_EQ(reopen->at_us - close->at_us, 200 * kMs);
  EXPECT_EQ(reopen->baud, 115200u);
  // Twenty wake bytes back to back from the reopening, 18 ms apart.
  size_t first_wake = 5 + 1 + 7;
  EXPECT_EQ(sent[first_wake], reopen->at_us);
  for (size_t i = 1; i < 20; ++i)
    EXPECT_EQ(sent[first_wake + i] - sent[first_wake + i - 1], 18 * kMs);
  // The first answer is "Ok": one read, the drain, then the link check.
  EXPECT_EQ(sent[first_wake + 20] - sent[first_wake + 19], (18 + 5) * kMs);
}

TEST_F(Connection, AnswersToTheWakeBytesAreTakenUpByAtMost21Reads) {
  sim::UnitConfig unit = sim::Preset("other-model");
  for (uint32_t n = 2; n <= 21; ++n)
    unit.faults.commands.push_back(Fault("e", n, FaultKind::kWrongAnswer, "No"));
  RunRecord run = Run(unit, kMethodAuto, 115200, true);
  EXPECT_EQ(run.outcome, RunOutcome::kRefused);  // the loop itself never fails the run
  std::vector<uint64_t> sent = SendTimes();
  size_t first_wake = 5 + 1 + 7;
  ASSERT_GT(sent.size(), first_wake + 20);
  // Twenty reads take the twenty "No"s at once; the 21st waits in vain for 500 ms.
  EXPECT_EQ(sent[first_wake + 20] - sent[first_wake + 19], (18 + 500 + 5) * kMs);
}

TEST_F(Connection, EachSpeedIsSentAndTheLineReopenedAtIt) {
  struct Case {
    uint32_t speed;
    const char* command;
  };
  for (Case c :
       {Case{230400, "B230400"}, {115200, "B115200"}, {57600, "B057600"}, {14400, "B014400"}}) {
    SCOPED_TRACE(c.command);
    RunRecord run = Run(sim::Preset("other-model"), kMethodAuto, c.speed, true);
    ASSERT_GE(run.commands.size(), 3u);
    EXPECT_EQ(run.commands[2], c.command);
    const WireEvent* reopen = Find(WireEvent::kOpen, 1);
    ASSERT_TRUE(reopen);
    EXPECT_EQ(reopen->baud, c.speed);
    // The unit garbles every byte at a wrong speed: it was understood at this one.
    EXPECT_EQ(run.outcome, RunOutcome::kRefused);
    EXPECT_NE(run.log.find("Status: Connected\n"), std::string::npos);
  }
}

// A port that does not open is named with the system's reason; the run goes
// on and ends with the connection box.
TEST_F(Connection, PortThatDoesNotOpen) {
  struct Case {
    const char* port;
    bool held_elsewhere;
    const char* line;
  };
  const Case cases[] = {
      {"\\\\.\\COM9", false, "Status: Cannot open \\\\.\\COM9: no such device\n"},
      {kVirtualPortName, true, "Status: Cannot open \\\\.\\COM1: in use by another program\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    VirtualRig rig(sim::Preset("current-unit"));
    ObservingHost host(rig, kMethodAuto);
    CSerialPort other(rig.clock(), rig.line());
    if (c.held_elsewhere) {
      ASSERT_EQ(other.Open(rig.port_name(), 9600, 0), kOpenOk);
    }
    EXPECT_EQ(RunUpdate(host, c.port, 115200, rig.surroundings()), RunOutcome::kConnectionFailed);
    EXPECT_EQ(host.StatusTexts(),
              (Lines{c.line, "Status: Connect to Solvaro Video Processor...\n"}));
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_TRUE(host.Boxes()[0].text.starts_with("Failed to connect to Solvaro Video Processor."));
    EXPECT_TRUE(rig.unit().commands().empty());
  }
}

TEST_F(Connection, EachRunRecreatesTheLog) {
  RunRecord first = Run(sim::Preset("other-model"));
  ASSERT_NE(first.log.find("Error: Need HalvexB"), std::string::npos);
  sim::UnitConfig silent = sim::Preset("current-unit");
  silent.faults.commands = {Fault("e", 1, FaultKind::kSilence)};
  RunRecord second = Run(silent);
  EXPECT_EQ(second.log, "Status: Connect to Solvaro Video Processor...\n");
}

TEST_F(Connection, RunWithoutALogStillShowsEveryLine) {
  // A directory where the log file would go: the file cannot be created.
  std::filesystem::create_directory(dir_.path() / "solvaro_update.log");
  RunRecord run = Run(sim::Preset("other-model"));
  EXPECT_EQ(run.outcome, RunOutcome::kRefused);
  EXPECT_EQ(host().StatusTexts().size(), 5u);
  EXPECT_TRUE(host().StatusTexts().back().starts_with("Error: Need HalvexB update sw."));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "solvaro_update.log"));
}

TEST_F(Connection, LogInALongCurrentDirectory) {
  std::filesystem::path deep = dir_.path();
  for (int i = 0; i < 4; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  ASSERT_GT(std::filesystem::current_path().string().size(), 120u);
  RunRecord run = Run(sim::Preset("other-model"));
  host().CloseLog();
  std::ifstream log(deep / "solvaro_update.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::string expected;
  for (const std::string& line : host().StatusTexts()) expected += line;
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(text.empty());
}

}  // namespace
}  // namespace halvex::testing
