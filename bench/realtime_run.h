// One update in real time: halvex-update, a process of its own, updates a
// simulated unit that a second process serves on a pseudo-terminal; the
// updater's wall time, CPU time and peak resident memory are its own. Or the
// service bench: one halvex-update updates several such units at once, one
// --port each. Paced, the line takes its time as a serial line would: the
// server paces its bytes and the updater times its writes (--pace-pty).
// Several such sessions may run at once. Linux only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/config.h"

namespace halvex::bench {

// What halvex-update does in the run: an update, or --identify.
enum class Session { kUpdate, kIdentify };

struct RealTimeRun {
  // The updater reported success and, after an update, the unit holds every image.
  bool ok = false;
  std::string failure;       // why not, when not ok
  double wall_seconds = 0;   // from starting the updater to its exit
  double cpu_seconds = 0;    // the updater's user and system time
  uint64_t peak_rss_kb = 0;  // the updater's peak resident set
  // --identify: its prediction of the update for a line without transmission
  // time, such as a pty (the plan's "timeline_s"), and at each line speed.
  std::optional<double> predicted_seconds;
  std::vector<std::pair<uint32_t, double>> predicted_at_speed;
};

struct RealTimeSetup {
  sim::UnitConfig unit;  // each unit's
  std::string updater;   // the path of halvex-update
  uint32_t line_speed = 0;
  std::string work_dir;  // the updater's logs and output go there
  Session session = Session::kUpdate;
  uint32_t units = 1;
  bool paced = false;  // the line takes its time
};

// Runs the updater with one --port per unit, --speed and --json (and
// --identify for that session) in its work directory against its units, all
// served by one process. An update is ok only when every unit was updated.
// Blocks for the whole session, minutes for a large update; gives up after
// `timeout_seconds`. Must be called while the process has a single thread:
// it forks the units' server.
RealTimeRun RunRealTime(const RealTimeSetup& setup, double timeout_seconds);
// The sessions `setups` at once, each measured on its own; in their order.
std::vector<RealTimeRun> RunRealTimeTogether(const std::vector<RealTimeSetup>& setups,
                                             double timeout_seconds);

}  // namespace halvex::bench
