// The predicted duration of an update, from an identification in virtual
// time: at every line speed it is exactly the virtual-time run of that update
// against the same simulated unit erasing at the typical pace, with the
// line's rate (what the benchmark's prediction runs). And what the
// identification finds of the unit is what the update then does on the wire.
#include "forecast/prediction.h"

#include <gtest/gtest.h>

#include <vector>

#include "forecast/forecast.h"
#include "protocol/commands.h"

namespace halvex {
namespace {

struct Case {
  const char* name;
  sim::UnitConfig unit;
  Method method;
};

sim::UnitConfig OneChipDue() {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.rx = sim::Content::kOld;
  return unit;
}

TEST(Prediction, EqualsTheVirtualTimeRunOfThatUpdateAtEverySpeed) {
  const Case cases[] = {
      {"current unit, auto", sim::Preset("current-unit"), kMethodAuto},
      {"fresh unit, auto", sim::Preset("fresh-unit"), kMethodAuto},
      {"one chip due, force", OneChipDue(), kMethodForce},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitSurvey survey = SurveyVirtualUnit(c.unit, 115200);
    ASSERT_EQ(survey.outcome, RunOutcome::kSuccess);
    sim::UnitConfig at_pace = c.unit;
    at_pace.erase_step_ms = kTypicalEraseStepMs;
    // 0: no line time, the protocol's timeline.
    for (uint32_t speed : {230400u, 115200u, 57600u, 14400u, 0u}) {
      SCOPED_TRACE(speed);
      Prediction predicted = PredictUpdate(survey, c.method, speed);
      VirtualUpdate update =
          RunVirtualUpdate(at_pace, speed ? speed : 115200, c.method, speed != 0);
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
TEST(Prediction, SaysWhenTheUpdateWouldNotComplete) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.fpga_location = "";
  UnitSurvey survey = SurveyVirtualUnit(unit, 115200);
  ASSERT_EQ(survey.outcome, RunOutcome::kSuccess);
  EXPECT_TRUE(PredictUpdate(survey, kMethodAuto, 115200).completes);
  EXPECT_FALSE(PredictUpdate(survey, kMethodForce, 115200).completes);
}

// The length register before the unit's first download, and whether it was
// told to copy: how the update wrote, as the unit heard it.
uint32_t FirstBlockLength(const std::vector<sim::ReceivedCommand>& commands) {
  const char set_length = cmd::SetLength(0)[0];
  uint32_t length = 0;
  for (const sim::ReceivedCommand& command : commands) {
    if (command.text == cmd::kDownload) return length;
    if (command.text[0] == set_length) sim::ParseUnsigned(command.text.substr(1), 16, &length);
  }
  return 0;
}

bool ToldToCopy(const std::vector<sim::ReceivedCommand>& commands) {
  for (const sim::ReceivedCommand& command : commands) {
    if (command.text == cmd::kCopy) return true;
  }
  return false;
}

// The benchmark takes the write mode and block length from the survey: they
// are what the update then uses.
TEST(SurveyVirtualUnit, FindsTheWriteModeAndBlockLengthTheUpdateUses) {
  struct ModeCase {
    const char* preset;
    WriteMode mode;
    uint32_t block_length;
  };
  const ModeCase cases[] = {
      {"current-unit", WriteMode::kScratch, 4096},
      {"old-firmware", WriteMode::kDirect, 2048},
      {"fresh-unit", WriteMode::kDirect, 2048},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.preset);
    UnitSurvey survey = SurveyVirtualUnit(sim::Preset(c.preset), 115200);
    ASSERT_EQ(survey.outcome, RunOutcome::kSuccess);
    EXPECT_EQ(survey.write_mode, c.mode);
    EXPECT_EQ(survey.block_length, c.block_length);
    VirtualUpdate update = RunVirtualUpdate(sim::Preset(c.preset), 115200, kMethodAuto, false);
    ASSERT_EQ(update.outcome, RunOutcome::kSuccess);
    EXPECT_EQ(FirstBlockLength(update.report.commands), c.block_length);
    EXPECT_EQ(ToldToCopy(update.report.commands), c.mode == WriteMode::kScratch);
  }
}

// A forecast predicts each speed asked for, in that order, and nothing for a
// unit the identification did not accept.
TEST(Forecast, PredictsEachSpeedInOrderAndNothingForAnotherModel) {
  const uint32_t speeds[] = {57600, 230400};
  UnitSurvey survey = SurveyVirtualUnit(sim::Preset("current-unit"), 115200);
  UpdateForecast forecast = Forecast(survey, kMethodForce, speeds);
  EXPECT_EQ(forecast.method, kMethodForce);
  ASSERT_EQ(forecast.speeds.size(), 2u);
  EXPECT_EQ(forecast.speeds[0].line_speed, 57600u);
  EXPECT_EQ(forecast.speeds[1].line_speed, 230400u);
  EXPECT_GT(forecast.speeds[0].typical_us, forecast.speeds[1].typical_us);
  EXPECT_EQ(forecast.timeline.line_speed, 0u);
  EXPECT_TRUE(forecast.timeline.completes);

  UnitSurvey other = SurveyVirtualUnit(sim::Preset("other-model"), 115200);
  ASSERT_EQ(other.outcome, RunOutcome::kRefused);
  UpdateForecast none = Forecast(other, kMethodAuto, speeds);
  EXPECT_TRUE(none.speeds.empty());
  EXPECT_FALSE(none.timeline.completes);
}

}  // namespace
}  // namespace halvex
