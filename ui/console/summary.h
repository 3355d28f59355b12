// The end of the output of several units: every unit's outcome, time and log.
#pragma once

#include <vector>

#include "ui/console/exit_codes.h"
#include "ui/console/options.h"
#include "ui/console/unit.h"

namespace halvex::console {

// The units' table, or with --json a "summary" event, ending with `code`,
// the program's exit code.
void PrintSummary(const Options& options, const std::vector<Unit>& units, ExitCode code);

}  // namespace halvex::console
