// The system clock's sleeps with Windows' own calls (Wine's in CI), in real
// time: with a SleepPrecision held, every pause lasts at least its time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "serial/system_sleep.h"

namespace halvex {
namespace {

TEST(SystemSleepRealTimeTest, PreciseSleepsLastAtLeastTheirTime) {
  SleepPrecision precise_sleeps;
  for (uint32_t ms : {1u, 10u, 18u, 40u}) {
    auto start = std::chrono::steady_clock::now();
    SystemSleepMs(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
}

}  // namespace
}  // namespace halvex
