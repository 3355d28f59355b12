// The one clock of the updater: every sleep and every reading of time below
// the front ends goes through here, so tests can run a whole update in
// virtual time.
#pragma once

#include <cstdint>

namespace halvex {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for `ms` milliseconds (virtual clocks return at once).
  virtual void SleepMs(uint32_t ms) = 0;
  // Microseconds since an arbitrary, fixed origin; never goes backwards.
  virtual uint64_t NowUs() = 0;
};

// The clock in use: the system clock unless a test or the simulator installed another.
Clock& TheClock();

// Installs `clock` process-wide (nullptr restores the system clock). The caller
// keeps ownership and must keep it alive while installed. Not thread-safe:
// install before a run starts.
void InstallClock(Clock* clock);

// Shorthands for TheClock().
inline void SleepMs(uint32_t ms) { TheClock().SleepMs(ms); }
inline uint64_t NowUs() { return TheClock().NowUs(); }

// Installs a clock for the life of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { InstallClock(&clock); }
  ~ScopedClock() { InstallClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace halvex
