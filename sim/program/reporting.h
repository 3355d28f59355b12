// What halvex-sim prints once serving has ended: each unit's report, as text
// or as JSON.
#pragma once

#include <string>

#include "sim/program/serving.h"

namespace halvex::sim {

// One unit's report alone, or with several each under its port: as text
// ("unit on PATH:" and the report), or one JSON object a line
// ({"port":PATH,"report":{...}}).
std::string ServedReports(const Servers& servers, bool json);

}  // namespace halvex::sim
