// A clock whose sleeps take no wall time: time moves only when someone sleeps
// or advances it. Every sleep is recorded, so tests can assert exact pauses;
// a pause taken in slices is recorded once, for the time it lasted.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/clock.h"

namespace halvex {

class VirtualClock final : public Clock {
 public:
  void SleepMs(uint32_t ms) override;
  uint64_t NowUs() override { return now_us_; }
  bool SleepUnless(uint32_t ms, const std::function<bool()>& stop) override;

  // Moves time on without recording a sleep (the line uses it for the time
  // bytes take on the wire).
  void AdvanceUs(uint64_t us) { now_us_ += us; }

  // Every SleepMs argument and every sliced pause's length, in order.
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }
  void ClearSleeps() { sleeps_.clear(); }

 private:
  uint64_t now_us_ = 0;
  std::vector<uint32_t> sleeps_;
};

}  // namespace halvex
