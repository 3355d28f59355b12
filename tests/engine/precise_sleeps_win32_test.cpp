// A whole run on Windows with the system clock's calls observed: it takes its
// high-resolution timer (or the 1 ms system tick) before its first pause, every
// pause of the run goes through it, and it gives it back when the run ends.
// The unit is simulated in virtual time; the fake calls take none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/recording_host.h"
#include "engine/run_update.h"
#include "rigs/virtual_rig.h"
#include "serial/system_sleep.h"
#include "tests/engine/run_fixture.h"
#include "tests/serial/fake_sleep_calls.h"

namespace halvex::testing {
namespace {

using Calls = std::vector<std::string>;

// The system clock's sleep for the observed calls, the rig's virtual clock for the line.
class SystemAndVirtualClock final : public Clock {
 public:
  explicit SystemAndVirtualClock(VirtualClock& line_clock) : line_clock_(line_clock) {}
  void SleepMs(uint32_t ms) override {
    SystemSleepMs(ms);
    line_clock_.SleepMs(ms);
  }
  uint64_t NowUs() override { return line_clock_.NowUs(); }

 private:
  VirtualClock& line_clock_;
};

struct Observed {
  Calls calls;
  std::vector<uint32_t> sleeps;  // the run's pauses, as the line saw them
};

Observed RunWith(FakeSleepCalls& fake) {
  CurrentScratchDir dir;
  VirtualRig rig(sim::Preset("current-unit"));
  SystemAndVirtualClock clock(rig.clock());
  RecordingHost host(kMethodAuto);
  EXPECT_EQ(RunUpdate(host, rig.port_name(), 115200, {clock, rig.line()}), RunOutcome::kSuccess);
  host.CloseLog();  // what the worker does after the run
  return {fake.calls(), rig.clock().sleeps()};
}

TEST(PreciseSleepsTest, EveryPauseOfARunWaitsOnItsHighResolutionTimer) {
  FakeSleepCalls fake;
  Observed run = RunWith(fake);
  ASSERT_GT(run.sleeps.size(), 100u);
  Calls expected = {"CreateWaitableTimerExW(flags 2)"};
  for (uint32_t ms : run.sleeps) {
    expected.push_back("SetWaitableTimer(timer1, " + std::to_string(-10000 * int64_t{ms}) + ")");
    expected.push_back("WaitForSingleObject(timer1, INFINITE)");
  }
  expected.push_back("CloseHandle(timer1)");
  EXPECT_EQ(run.calls, expected);
}

TEST(PreciseSleepsTest, WithoutTheTimerTheRunRaisesTheTickAndLowersItWhenItEnds) {
  FakeSleepCalls fake;
  fake.offers_timer = false;
  Observed run = RunWith(fake);
  Calls expected = {"CreateWaitableTimerExW(flags 2)", "timeBeginPeriod(1)"};
  for (uint32_t ms : run.sleeps) expected.push_back("Sleep(" + std::to_string(ms) + ")");
  expected.push_back("timeEndPeriod(1)");
  EXPECT_EQ(run.calls, expected);
}

}  // namespace
}  // namespace halvex::testing
