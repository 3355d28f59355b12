// SharedScan: whoever asks gets a look that began after it asked, however
// many ask at once.
#include "serial/shared_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace halvex {
namespace {

TEST(SharedScanTest, EachCallerGetsALookBegunAfterItAsked) {
  std::atomic<int> looks{0};
  std::promise<void> first_begun, first_may_end;
  std::shared_future<void> may_end = first_may_end.get_future().share();
  SharedScan<int> scan([&] {
    const int number = ++looks;
    if (number == 1) {
      first_begun.set_value();
      may_end.wait();
    }
    return number;
  });
  std::future<int> first = std::async(std::launch::async, [&] { return scan.Fresh(); });
  first_begun.get_future().wait();
  // Asked while the first look is under way: its result is too old for them.
  std::vector<std::future<int>> meanwhile;
  for (int i = 0; i < 3; ++i) {
    meanwhile.push_back(std::async(std::launch::async, [&] { return scan.Fresh(); }));
  }
  first_may_end.set_value();
  EXPECT_EQ(first.get(), 1);
  for (std::future<int>& result : meanwhile) EXPECT_GE(result.get(), 2);
  EXPECT_LE(looks.load(), 4);
  // Asked alone, afterwards: a look of its own.
  const int before = looks.load();
  EXPECT_EQ(scan.Fresh(), before + 1);
}

}  // namespace
}  // namespace halvex
