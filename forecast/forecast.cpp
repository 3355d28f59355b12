/*
 * Runs PredictUpdate once per asked line speed, in their order, then once at speed 0 for the
 * timeline; a failed survey yields only the method.
 */
#include "forecast/forecast.h"

namespace halvex {

UpdateForecast Forecast(const UnitSurvey& survey, Method method,
                        std::span<const uint32_t> line_speeds) {
  UpdateForecast forecast;
  forecast.method = method;
  if (survey.outcome != RunOutcome::kSuccess) return forecast;
  for (uint32_t speed : line_speeds) {
    forecast.speeds.push_back(PredictUpdate(survey, method, speed));
  }
  forecast.timeline = PredictUpdate(survey, method, 0);
  return forecast;
}

}  // namespace halvex
