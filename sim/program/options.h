// halvex-sim's command line: the unit each pty serves (a preset, then the
// changes given, in order, then that unit's own with --unit) and how the
// units are served.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/config.h"
#include "sim/pty_server.h"

namespace halvex::sim {

// What halvex-sim exits with.
// kReplayDeparted: with --replay, the updater departed from the trace.
enum SimExitCode : int {
  kRunEnded = 0,
  kTimedOut = 1,
  kBadArguments = 2,
  kNoDevice = 3,
  kReplayDeparted = 4,
};

struct ProgramOptions {
  std::string preset = "current-unit";
  std::vector<std::function<void(UnitConfig&)>> settings;  // applied over the preset, in order
  PtyOptions pty;
  std::string port_file;
  bool json = false;
  uint32_t timeout_s = 900;
  uint32_t units = 1;
  std::map<uint32_t, std::vector<std::string>> unit_overrides;  // by unit number, from 1
  std::string replay;  // a trace: serve the unit it shows instead of a simulated one
  // With --replay: a write earlier or later than traced by more than this
  // (plus a share of the traced gap) is a departure; 0 leaves timing unchecked.
  uint32_t timing_tolerance_ms = 0;
};

// Reads the command line into `options`. False when the program ends here
// (after --help, or with a bad argument told on stderr), with its exit code in
// `exit_code`.
bool ParseCommandLine(int argc, char** argv, ProgramOptions* options, int* exit_code);

// The unit `number` (from 1): the preset, the options common to every unit,
// then its own. `error` says why its own options do not parse.
UnitConfig ConfigOf(const ProgramOptions& common, uint32_t number, std::string* error);

}  // namespace halvex::sim
