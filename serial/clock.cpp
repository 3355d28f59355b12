/*
 * Provides three clocks. SystemTime sleeps for real and reads the steady clock. The base
 * SleepUnless slices a pause into SleepMs calls. VirtualClock only advances a counter and records
 * each sleep, for tests.
 */
#include "serial/clock.h"

#include <algorithm>
#include <chrono>

#include "serial/system_sleep.h"
#include "serial/virtual_clock.h"

namespace halvex {
namespace {

class SystemTime final : public Clock {
 public:
  void SleepMs(uint32_t ms) override { SystemSleepMs(ms); }
  uint64_t NowUs() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
  // Each slice sleeps until the pause's own end at the latest, so the time a
  // slice oversleeps is taken off the next: the pause ends when one sleep
  // of `ms` would have.
  bool SleepUnless(uint32_t ms, const std::function<bool()>& stop) override {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Rounding up keeps a fraction from counting as done: 0.4 ms left becomes 1 ms, not 0. A 250
      // ms pause whose first slice overslept to 103 ms goes on with slices of 100 and 47.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      if (stop()) return false;
      SystemSleepMs(static_cast<uint32_t>(std::min<int64_t>(left.count(), kPauseSliceMs)));
    }
  }
};

}  // namespace

bool Clock::SleepUnless(uint32_t ms, const std::function<bool()>& stop) {
  // A pause of 0 returns true without asking stop; 250 ms becomes slices of 100, 100 and 50.
  for (uint32_t left = ms; left > 0;) {
    if (stop()) return false;
    uint32_t slice = std::min(left, kPauseSliceMs);
    SleepMs(slice);
    left -= slice;
  }
  return true;
}

Clock& SystemClock() {
  static SystemTime clock;
  return clock;
}

void VirtualClock::SleepMs(uint32_t ms) {
  sleeps_.push_back(ms);
  now_us_ += uint64_t{ms} * 1000;
}

bool VirtualClock::SleepUnless(uint32_t ms, const std::function<bool()>& stop) {
  uint32_t slept = 0;
  bool whole = true;
  while (slept < ms) {
    if (stop()) {
      whole = false;
      break;
    }
    uint32_t slice = std::min(ms - slept, kPauseSliceMs);
    now_us_ += uint64_t{slice} * 1000;
    slept += slice;
  }
  // Records one entry per pause, the total slept, and none when stop said true before the first
  // slice.
  if (slept > 0) sleeps_.push_back(slept);
  return whole;
}

}  // namespace halvex
