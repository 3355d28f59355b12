// The predicted duration of an update, from an identification in virtual
// time: at every line speed it is exactly the virtual-time run of that update
// against the same simulated unit erasing at the typical pace, with the
// line's rate (what the benchmark's prediction runs).
#include "sim/prediction.h"

#include <gtest/gtest.h>

#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

struct Case {
  const char* name;
  sim::UnitConfig unit;
  int method;
};

sim::UnitConfig OneChipDue() {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.rx = sim::Content::kOld;
  return unit;
}

class Prediction : public RunTest {};

TEST_F(Prediction, EqualsTheVirtualTimeRunOfThatUpdateAtEverySpeed) {
  const Case cases[] = {
      {"current unit, auto", sim::Preset("current-unit"), kMethodAuto},
      {"fresh unit, auto", sim::Preset("fresh-unit"), kMethodAuto},
      {"one chip due, force", OneChipDue(), kMethodForce},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitSurvey survey;
    ASSERT_EQ(Identify(c.unit, &survey, c.method).outcome, RunOutcome::kSuccess);
    rig_.reset();  // the predictions install rigs of their own
    sim::UnitConfig at_pace = c.unit;
    at_pace.erase_step_ms = sim::kTypicalEraseStepMs;
    // 0: no line time, the protocol's timeline.
    for (uint32_t speed : {230400u, 115200u, 57600u, 14400u, 0u}) {
      SCOPED_TRACE(speed);
      sim::Prediction predicted = sim::PredictUpdate(survey, c.method, speed);
      sim::VirtualUpdate update =
          sim::RunVirtualUpdate(at_pace, speed ? speed : 115200, c.method, speed != 0);
      ASSERT_EQ(update.outcome, RunOutcome::kSuccess);
      EXPECT_TRUE(predicted.completes);
      EXPECT_EQ(predicted.typical_us, update.duration_us);
      EXPECT_LT(predicted.fast_us, predicted.typical_us);
      EXPECT_GT(predicted.slow_us, predicted.typical_us);
    }
  }
}

// An update that would end at the FPGA location check is predicted as one
// that does not complete.
TEST_F(Prediction, SaysWhenTheUpdateWouldNotComplete) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.fpga_location = "";
  UnitSurvey survey;
  ASSERT_EQ(Identify(unit, &survey).outcome, RunOutcome::kSuccess);
  rig_.reset();
  EXPECT_TRUE(sim::PredictUpdate(survey, kMethodAuto, 115200).completes);
  EXPECT_FALSE(sim::PredictUpdate(survey, kMethodForce, 115200).completes);
}

}  // namespace
}  // namespace halvex::testing
