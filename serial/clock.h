// The clock of a run: every sleep and every reading of time below the front
// ends goes through the clock its caller handed to the run (through the port),
// so tests can run a whole update in virtual time, and several runs in one
// process each keep their own time.
#pragma once

#include <cstdint>
#include <functional>

namespace halvex {

// The longest slice of a pause that a stop has to wait for.
inline constexpr uint32_t kPauseSliceMs = 100;

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for `ms` milliseconds (virtual clocks return at once).
  virtual void SleepMs(uint32_t ms) = 0;
  // Microseconds since an arbitrary, fixed origin; never goes backwards.
  virtual uint64_t NowUs() = 0;
  // Sleeps `ms` milliseconds in slices of at most kPauseSliceMs, asking
  // `stop` before each; once it says true, returns false at once, having
  // slept only until then. True after the whole pause. The slices end when
  // one sleep of `ms` would have: they add no time. By default each slice is
  // a SleepMs.
  virtual bool SleepUnless(uint32_t ms, const std::function<bool()>& stop);
};

// The system's clock: real sleeps, a steady time. Stateless, so any number of
// runs on any threads may share it.
Clock& SystemClock();

}  // namespace halvex
