// A line that never stops sending, in virtual time: a unit (or an adapter
// gone wrong) that answers a command with an endless stream of bytes. The run
// must still end, with the exit and the texts of the step it was in. And the
// other side of the erase's bounds: a slow erase whose progress keeps coming
// is never cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/recording_host.h"
#include "engine/run_update.h"
#include "protocol/commands.h"
#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"
#include "sim/config.h"
#include "rigs/virtual_rig.h"
#include "sim/unit.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

constexpr char kPort[] = "\\\\.\\COM1";

// The simulated unit, until `trigger` has reached it; from then on the line
// also carries a byte every `interval_us`, for ever. Every look the updater
// takes at the line costs it 100 us of host time, as on a busy machine: longer
// than a byte takes at 230400 baud (43 us), so that a loop that never sleeps
// finds new bytes at every look.
class FloodAfter final : public LinePeer {
 public:
  FloodAfter(sim::SimUnit& unit, VirtualClock& clock, std::string trigger, uint64_t interval_us)
      : unit_(unit), clock_(clock), trigger_(std::move(trigger)), interval_us_(interval_us) {}

  uint32_t Baud() const override { return unit_.Baud(); }
  bool Receive(uint64_t at_us, uint8_t byte) override {
    received_.push_back(static_cast<char>(byte));
    if (!flooding_ && received_.ends_with(trigger_)) {
      flooding_ = true;
      next_us_ = at_us;
      started_us_ = at_us;
    }
    return unit_.Receive(at_us, byte);
  }
  void Advance(uint64_t now_us, VirtualLine& line) override {
    unit_.Advance(now_us, line);
    if (!flooding_) return;
    for (; next_us_ <= now_us; next_us_ += interval_us_) line.PeerSend(next_us_, ".");
    clock_.AdvanceUs(kLookUs);
  }

  bool flooding() const { return flooding_; }
  uint64_t started_us() const { return started_us_; }

 private:
  static constexpr uint64_t kLookUs = 100;
  sim::SimUnit& unit_;
  VirtualClock& clock_;
  std::string trigger_;
  uint64_t interval_us_;
  std::string received_;
  bool flooding_ = false;
  uint64_t next_us_ = 0, started_us_ = 0;
};

struct FloodRun {
  RunOutcome outcome;
  RecordingHost host;
  uint64_t flood_us;  // from the flood's start to the run's end
};

void RunFlooded(const sim::UnitConfig& config, const char* trigger, uint64_t interval_us,
                FloodRun* run) {
  CurrentScratchDir dir;
  VirtualClock clock;
  sim::SimUnit unit(config);
  FloodAfter flood(unit, clock, trigger, interval_us);
  VirtualLine line(clock, flood, kPort);
  line.SetRecordTrace(false);
  run->outcome = RunUpdate(run->host, kPort, 115200, {clock, line});
  run->host.CloseLog();
  ASSERT_TRUE(flood.flooding());
  run->flood_us = clock.NowUs() - flood.started_us();
}

// Bytes at 230400 baud's pace from the answer to "F2276" on: the drain
// before the link check gives up after its second, and the check finds no
// "Ok" among them.
TEST(Flood, DuringADrainEndsAsAConnectionFailure) {
  FloodRun run;
  RunFlooded(sim::Preset("current-unit"), cmd::kWake, 43, &run);
  EXPECT_EQ(run.outcome, RunOutcome::kConnectionFailed);
  EXPECT_EQ(run.host.StatusTexts(),
            std::vector<std::string>{"Status: Connect to Solvaro Video Processor...\n"});
  ASSERT_EQ(run.host.Boxes().size(), 1u);
  EXPECT_TRUE(run.host.Boxes()[0].text.starts_with(
      "Failed to connect to Solvaro Video Processor. Please check all settings"));
  // The wake's second, the drain's second, the link check's half second.
  EXPECT_LT(run.flood_us, 3'000'000u);
}

// Progress bytes that never end in 'K' (the unit's erase never ends): each
// restarts the silent rounds, as the unit's rule has it, but the erase of
// section 0's four scratch sectors ends at its count of progress bytes,
// 256 a sector and 256 more, read one a round: long before its time bound
// of 4 x 60 s + 60 s.
TEST(Flood, DuringAnEraseEndsAsAnEraseFailureAtItsProgressCount) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  std::string error;
  unit.faults.commands.emplace_back();
  ASSERT_TRUE(sim::ParseFault("S79:stall=forever", &unit.faults.commands.back(), &error)) << error;
  FloodRun run;
  RunFlooded(unit, "S7958a7", 1000, &run);
  EXPECT_EQ(run.outcome, RunOutcome::kEraseFailed);
  std::vector<std::string> lines = run.host.StatusTexts();
  const int progress = 5 * cmd::kEraseProgressPerSector;
  ASSERT_GE(lines.size(), progress + 2u);
  EXPECT_EQ(lines.back(), "Status: erase failed.\n");
  EXPECT_EQ(std::vector<std::string>(lines.end() - progress - 2, lines.end() - 1), [&] {
    std::vector<std::string> expected = {"Status: Erasing sector 88 to 91\n"};
    Append(expected, ErasingLines(progress));
    return expected;
  }());
  ASSERT_EQ(run.host.Boxes().size(), 1u);
  EXPECT_EQ(run.host.Boxes()[0].text, "Erase check failed");
  // A round for each byte taken; the byte too many ends the erase at once.
  EXPECT_GE(run.flood_us, progress * uint64_t{cmd::kErasePollMs} * 1000);
  const uint64_t bound_us = (4 * cmd::kEraseSectorLimitMs + cmd::kEraseLimitExtraMs) * 1000ull;
  EXPECT_LT(run.flood_us, bound_us / 5);
}

// 17 s a sector, a progress byte each: the FPGA image's 23 sectors take 391 s,
// more than a bound of 16 s a sector and 20 s allowed.
TEST(SlowErase, OfTheFpgaImageCompletesWhileItsProgressKeepsComing) {
  CurrentScratchDir dir;
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.erase_step_ms = 17'000;
  VirtualRig rig(unit);
  rig.line().SetRecordTrace(false);
  RecordingHost host(kMethodForce);
  EXPECT_EQ(RunUpdate(host, rig.port_name(), 115200, rig.surroundings()), RunOutcome::kSuccess);
  host.CloseLog();
  std::vector<std::string> lines = host.StatusTexts();
  auto fpga = std::find(lines.begin(), lines.end(), "Using FPGA loc:00\n");
  ASSERT_NE(fpga, lines.end());
  std::vector<std::string> expected = {"Using FPGA loc:00\n"};
  Append(expected, ErasingLines(23));
  expected.push_back("Status: Verifying section 1 firmware checksum\n");
  EXPECT_EQ(std::vector<std::string>(fpga, fpga + 25), expected);
  EXPECT_TRUE(rig.unit().Report().bootable);
  EXPECT_TRUE(rig.unit().Report().area(sim::AreaId::kFpga).holds_image());
}

}  // namespace
}  // namespace halvex::testing
