#include "serial/clock.h"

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
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemTime clock;
  return clock;
}

void VirtualClock::SleepMs(uint32_t ms) {
  sleeps_.push_back(ms);
  now_us_ += uint64_t{ms} * 1000;
}

}  // namespace halvex
