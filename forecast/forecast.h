// The forecast of an update: how long it would take at each line speed and
// without line time, predicted from what an identification found of the
// unit. Each prediction runs the update in virtual time against a simulated
// unit of its own (forecast/prediction.h): no port, no real clock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/run_identify.h"
#include "forecast/prediction.h"

namespace halvex {

struct UpdateForecast {
  Method method = kMethodAuto;     // the method chosen, whose update is predicted
  std::vector<Prediction> speeds;  // in the order of the speeds asked for
  Prediction timeline;             // no line time: the protocol's pauses and waits alone
};

// Predicts the update of a surveyed HalvexA with `method` at each of
// `line_speeds`. Runs the update in virtual time three times per speed and
// three more for the timeline (some tenths of a second of host time in all).
// Predicts nothing for a survey that found no HalvexA.
UpdateForecast Forecast(const UnitSurvey& survey, Method method,
                        std::span<const uint32_t> line_speeds);

}  // namespace halvex
