// Linux wakes a sleeping thread within its timer slack (50 us by default):
// precise enough without any help.
#include <chrono>
#include <thread>

#include "serial/system_sleep.h"

namespace halvex {

void SystemSleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SleepPrecision::SleepPrecision() = default;
SleepPrecision::~SleepPrecision() = default;

}  // namespace halvex
