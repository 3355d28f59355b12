// The end of the output: for several units every unit's outcome, time and
// log; for a unit alone what was found, written and where the log is.
#pragma once

#include <vector>

#include "ui/console/exit_codes.h"
#include "ui/console/options.h"
#include "ui/console/unit.h"

namespace halvex::console {

// The units' table, or with --json a "summary" event, ending with `code`,
// the program's exit code.
void PrintSummary(const Options& options, const std::vector<Unit>& units, ExitCode code);

// A unit alone, after its run: its outcome and time, the unit before and
// after, what was written and the log's absolute path. Nothing with --json,
// whose "end" event closes the output.
void PrintUnitSummary(const Options& options, const Unit& unit);

}  // namespace halvex::console
