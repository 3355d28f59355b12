// What `halvex-update --identify` shows after the session: the unit as the
// identification found it, the plan of each method, and the predicted
// duration of the update at each line speed, as text for people or as the
// "identity" and "plan" events of --json.
#pragma once

#include <string>

#include "engine/run_identify.h"
#include "forecast/forecast.h"

namespace halvex::console {

// An answer of the unit as received, quoted and safe on a terminal; "no
// answer" for none.
std::string QuotedAnswer(const std::string& answer);

// The unit as the reports name it: "HalvexA, device id 0x16, firmware
// revision 042019, serial number 1111".
std::string IdentityLine(const UnitSurvey& survey);

// "normal operation", or "boot loader, version" and its answer to "H1".
std::string ModeText(const UnitSurvey& survey);

// The report as text: for a HalvexA its identity, mode, FPGA and chips, the
// plan with why Auto writes what it writes, and the forecasts of Auto and
// Force; for another model what it is. Bytes a unit sent show as \xNN.
// Nothing for a session that identified no unit.
std::string SurveyText(const UnitSurvey& survey, const UpdateForecast& by_auto,
                       const UpdateForecast& by_force);

// As --json lines: an "identity" event, and for a HalvexA a "plan" event
// with the forecast of the method chosen.
std::string SurveyJson(const UnitSurvey& survey, const UpdateForecast& forecast);

}  // namespace halvex::console
