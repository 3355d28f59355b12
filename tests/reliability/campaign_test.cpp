// The seeded fault campaign as the suite runs it: a fixed set of seeds in
// shards that ctest runs side by side. A failing seed is printed with its
// scenario, what it broke and the command that reruns it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/reliability/rig.h"
#include "tests/reliability/scenario.h"

namespace halvex::reliability {
namespace {

#ifndef HALVEX_RELIABILITY_SAMPLE
#define HALVEX_RELIABILITY_SAMPLE 1
#endif
constexpr uint64_t kShardSeeds = 500 / HALVEX_RELIABILITY_SAMPLE;
constexpr int kShards = 4;  // seeds 1 to 2000

class FaultCampaign : public ::testing::TestWithParam<int> {};

TEST_P(FaultCampaign, EveryRunKeepsEveryPromise) {
  CurrentScratchDir dir;
  uint64_t first = 1 + static_cast<uint64_t>(GetParam()) * kShardSeeds;
  std::ostringstream failures;
  CampaignSummary summary = RunCampaign(first, kShardSeeds, failures);
  std::printf("campaign: seeds %llu to %llu: %s\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + kShardSeeds - 1),
              SummaryLine(summary).c_str());
  EXPECT_EQ(summary.failing_seeds, 0u) << failures.str();
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultCampaign, ::testing::Range(0, kShards));

}  // namespace
}  // namespace halvex::reliability
