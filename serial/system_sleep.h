// The system clock's sleep, and the guard that makes it precise for a run.
//
// The protocol's pauses are short (18 ms after a command's first byte, reply
// polls of 10 ms), shorter than the 15.6 ms tick on which Windows wakes a
// sleeping thread by default: there every pause would end on the next tick.
// A run holds a SleepPrecision, and for as long as it lives the system
// clock's sleeps on that thread end within about a millisecond of their time.
// Linux sleeps that precisely anyway; there the guard does nothing.
#pragma once

#include <cstdint>

namespace halvex {

// Blocks the calling thread for `ms` milliseconds, never less: the system
// clock's SleepMs.
void SystemSleepMs(uint32_t ms);

// Precise sleeps on the constructing thread while it lives. Construct and
// destroy it on the same thread; guards may nest. Never blocks.
class SleepPrecision {
 public:
  SleepPrecision();
  ~SleepPrecision();
  SleepPrecision(const SleepPrecision&) = delete;
  SleepPrecision& operator=(const SleepPrecision&) = delete;

 private:
  // Windows only: this guard's high-resolution timer, the one it stands in
  // for while it lives, and whether it raised the system timer's resolution.
  [[maybe_unused]] void* timer_ = nullptr;
  [[maybe_unused]] void* outer_timer_ = nullptr;
  [[maybe_unused]] bool period_raised_ = false;
};

}  // namespace halvex
