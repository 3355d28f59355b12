// halvex-sim's serving: each unit started on its pty, the ports made known,
// then the wait for every run to end, bounded by --timeout and ended by a
// signal.
#pragma once

#include <memory>
#include <vector>

#include "sim/program/options.h"
#include "sim/pty_server.h"
#include "sim/replay.h"

namespace halvex::sim {

using Servers = std::vector<std::unique_ptr<PtyServer>>;

// Catches SIGINT, SIGTERM and SIGHUP (each then ends the serving normally),
// starts one server per unit and makes their ports known: the port file
// first (whoever sees the lines may look for the file at once), then one
// "port: PATH" line each on stdout. False, with why on stderr and the exit
// code in `exit_code`, when a unit cannot be served.
// With --replay, the one server serves the trace's unit, and `replay` points
// at it (owned by the server; look at it once serving has ended); else it is
// left null.
bool StartServing(const ProgramOptions& options, Servers* servers, ReplayUnit** replay,
                  int* exit_code);

enum class ServingEnd { kRunsEnded, kTimedOut, kInterrupted };

// Waits until every unit's run has ended, --timeout has passed or a signal
// came, then stops every server (a tty served gets its settings back).
ServingEnd ServeUntilRunsEnd(const ProgramOptions& options, const Servers& servers);

}  // namespace halvex::sim
