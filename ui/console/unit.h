// The units a run of halvex-update updates or identifies: one per --port,
// or the simulated ones. One unit alone is shown as a run has always been
// shown; several share a UnitBoard, and their files carry their ports' names.
// Preparing them checks all a run needs before the first file is made;
// reporting tells how each run ended.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_identify.h"
#include "engine/run_verify.h"
#include "serial/serial_device.h"
#include "ui/common/run_controller.h"
#include "ui/console/console_host.h"
#include "ui/console/exit_codes.h"
#include "ui/console/options.h"
#include "ui/console/run_view.h"
#include "ui/console/simulation.h"
#include "ui/console/trace.h"
#include "ui/console/unit_board.h"

namespace halvex::console {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Unit {
  std::string port;   // as the run opens it
  std::string shown;  // as the user named it; a simulated unit's pty
  std::string log_name;
  std::string trace_name;  // "" for no trace
  std::unique_ptr<Simulation> simulation;
  std::unique_ptr<DeviceClaim> claim;  // from the check of its port to the run's end
  File trace;
  std::unique_ptr<TracingDevices> tracing;
  std::unique_ptr<ConsoleHost> host;
  std::unique_ptr<RunController> controller;
  // Its failure, shown on a terminal that stderr shares, is not said twice.
  bool failure_on_screen = false;
  std::optional<UnitSurvey> survey;  // what --identify found
  std::optional<UnitCheck> check;    // what --verify found
  ExitCode code = kExitInternalError;
};

// Why a run does not start, and its exit code.
struct Refusal {
  ExitCode code;
  std::string reason;
};

// Makes the units `options` name into `units`: starts the simulated ones,
// checks every trace and every port (each port is its run's from the check
// on, though closed in between) and makes the traces. A refusal leaves every
// file as it was, unless a trace could not be made after all.
std::optional<Refusal> PrepareUnits(const Options& options, std::vector<Unit>* units);

// Gives each unit its host, shown in `style`: alone on standard output, or
// through `board` when there are several.
void ShowUnits(const Options& options, OutputStyle style, std::vector<Unit>& units,
               UnitBoard* board);

// The end of a unit's run, as soon as it has ended with `outcome`: its port
// and trace given back, what --identify or --verify found (the latter
// decides the exit code), its failure again on
// stderr, a simulated unit's verdict (a success that left the unit unable
// to boot becomes a failure), and with --json its "end" event.
void ReportUnit(const Options& options, Unit& unit, RunOutcome outcome);

}  // namespace halvex::console
