// The units' runs on their workers while the main thread watches for Ctrl-C
// and for the system's requests to end: what each says, and when it stops
// the runs.
#pragma once

#include <vector>

#include "ui/console/options.h"
#include "ui/console/service_history.h"
#include "ui/console/unit.h"
#include "ui/console/unit_board.h"

namespace halvex::console {

// Runs every unit on a worker of its own and returns once all have ended.
// Meanwhile Ctrl-C warns, and stops every run at the press that stops it
// (the second during an update, the first during an identification); a
// request to end stops them at once. The runs see a stop between commands
// and blocks, so none ends inside a block. Each unit is reported as soon as
// its run ends, and its record then kept in `history`. `board` is that of
// several units, else nullptr.
void RunUnits(const Options& options, std::vector<Unit>& units, UnitBoard* board,
              ServiceHistory& history);

}  // namespace halvex::console
