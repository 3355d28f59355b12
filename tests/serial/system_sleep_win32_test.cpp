// The Windows system clock's sleeps, with the calls it makes observed: the
// high-resolution timer while a SleepPrecision is held on the thread,
// timeBeginPeriod(1) where Windows offers no such timer, and either given
// back when the guard ends.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "serial/system_sleep.h"
#include "tests/serial/fake_sleep_calls.h"

namespace halvex {
namespace {

using testing::FakeSleepCalls;
using Calls = std::vector<std::string>;

// Outside the guard a sleep is a plain Sleep. Inside it, each sleep arms the thread's single timer
// with a relative due time in 100-nanosecond units, so 18 ms gives -180000 and 125 ms gives
// -1250000, then waits on that timer. The timer is closed when the guard ends.
TEST(SystemSleepTest, HighResolutionTimerWhileTheGuardLives) {
  FakeSleepCalls fake;
  SystemSleepMs(18);
  {
    // Creating the guard is what creates the timer; both sleeps in this scope reuse the same
    // timer1 rather than making one each.
    SleepPrecision precise_sleeps;
    SystemSleepMs(18);
    SystemSleepMs(125);
  }
  // The guard has ended and its timer is closed, so this sleep falls back to Sleep(10).
  SystemSleepMs(10);
  EXPECT_EQ(fake.calls(), (Calls{
                              "Sleep(18)",
                              "CreateWaitableTimerExW(flags 2)",
                              "SetWaitableTimer(timer1, -180000)",
                              "WaitForSingleObject(timer1, INFINITE)",
                              "SetWaitableTimer(timer1, -1250000)",
                              "WaitForSingleObject(timer1, INFINITE)",
                              "CloseHandle(timer1)",
                              "Sleep(10)",
                          }));
}

// If the timer cannot be created, the guard asks for a one-millisecond system tick instead and
// sleeps inside it use Sleep. The matching timeEndPeriod comes at the guard's end, before the next
// sleep.
TEST(SystemSleepTest, WithoutTheTimerTheSystemTicksEveryMillisecondWhileTheGuardLives) {
  FakeSleepCalls fake;
  // Creation is still attempted and logged; only its result changes.
  fake.offers_timer = false;
  {
    SleepPrecision precise_sleeps;
    SystemSleepMs(18);
  }
  SystemSleepMs(10);
  EXPECT_EQ(fake.calls(), (Calls{
                              "CreateWaitableTimerExW(flags 2)",
                              "timeBeginPeriod(1)",
                              "Sleep(18)",
                              "timeEndPeriod(1)",
                              "Sleep(10)",
                          }));
}

// A timeBeginPeriod that was refused must not be balanced by a timeEndPeriod, so only the two
// attempts appear.
TEST(SystemSleepTest, ARefusedResolutionIsNotGivenBack) {
  FakeSleepCalls fake;
  fake.offers_timer = false;
  fake.begin_period_result = TIMERR_NOCANDO;
  { SleepPrecision precise_sleeps; }
  EXPECT_EQ(fake.calls(), (Calls{"CreateWaitableTimerExW(flags 2)", "timeBeginPeriod(1)"}));
}

// When arming the timer fails, the sleep does not return early or wait on the unarmed timer: it
// falls back to Sleep for the full 18 ms.
TEST(SystemSleepTest, ATimerThatCannotBeSetStillSleepsTheWholeTime) {
  FakeSleepCalls fake;
  fake.timer_sets = false;
  SleepPrecision precise_sleeps;
  SystemSleepMs(18);
  EXPECT_EQ(fake.calls(), (Calls{"CreateWaitableTimerExW(flags 2)",
                                 "SetWaitableTimer(timer1, -180000)", "Sleep(18)"}));
}

// A timer wakes one waiting thread: another thread (another run) must never
// wait on this one's.
TEST(SystemSleepTest, TheTimerServesOnlyTheThreadThatHoldsTheGuard) {
  FakeSleepCalls fake;
  SleepPrecision precise_sleeps;
  // This thread holds no guard, so its sleep is a plain Sleep even though the main thread's timer
  // exists.
  std::thread other([] { SystemSleepMs(10); });
  other.join();
  EXPECT_EQ(fake.calls(), (Calls{"CreateWaitableTimerExW(flags 2)", "Sleep(10)"}));
}

// Guards nest. The inner one makes its own timer2 and closes it on exit. Afterwards this thread's
// sleeps use the outer timer1 again instead of falling back to Sleep.
TEST(SystemSleepTest, AnInnerGuardHandsTheOuterTimerBack) {
  FakeSleepCalls fake;
  SleepPrecision outer;
  { SleepPrecision inner; }
  SystemSleepMs(18);
  EXPECT_EQ(fake.calls(), (Calls{
                              "CreateWaitableTimerExW(flags 2)",
                              "CreateWaitableTimerExW(flags 2)",
                              "CloseHandle(timer2)",
                              "SetWaitableTimer(timer1, -180000)",
                              "WaitForSingleObject(timer1, INFINITE)",
                          }));
}

}  // namespace
}  // namespace halvex
