// What `halvex-update --identify` shows after the session: the unit as the
// identification found it, the plan of each method, and the predicted
// duration of the update at each line speed, as text for people or as the
// "identity" and "plan" events of --json.
#pragma once

#include <array>
#include <string>

#include "engine/run_identify.h"
#include "sim/prediction.h"
#include "ui/common/choices.h"

namespace halvex::console {

struct UpdateForecast {
  int method = kMethodAuto;  // the method chosen, whose update is predicted
  std::array<sim::Prediction, kLineSpeeds.size()> speeds;  // in kLineSpeeds order
  sim::Prediction timeline;  // no line time: the protocol's pauses and waits alone
};

// Predicts the update of a surveyed HalvexA with `method` at each speed. Runs
// the update in virtual time, fifteen times (some tenths of a second of host
// time): call it once the session's port is closed, on the only thread that
// uses the clock.
UpdateForecast Forecast(const UnitSurvey& survey, int method);

// The report as text: for a HalvexA its identity, mode, FPGA and chips, the
// plan and the forecast; for another model what it is. Bytes a unit sent
// show as \xNN. Nothing for a session that identified no unit.
std::string SurveyText(const UnitSurvey& survey, const UpdateForecast& forecast);

// The same as --json lines: an "identity" event, and for a HalvexA a "plan" event.
std::string SurveyJson(const UnitSurvey& survey, const UpdateForecast& forecast);

}  // namespace halvex::console
