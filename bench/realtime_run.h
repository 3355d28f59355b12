// One update in real time: halvex-update, a process of its own, updates a
// simulated unit that a second process serves on a pseudo-terminal; the
// updater's wall time, CPU time and peak resident memory are its own. Or the
// service bench: one halvex-update updates several such units at once, one
// --port each. Linux only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  // time, such as a pty (the plan's "timeline_s").
  std::optional<double> predicted_seconds;
};

// Runs `updater` (the path of halvex-update) with one --port per unit,
// --speed and --json (and --identify for that session) in `work_dir` (it
// writes its logs and output there) against `units` units each set up as
// `unit`, served by one process. An update is ok only when every unit was
// updated. Blocks for the whole session, minutes for a large update; gives up
// after `timeout_seconds`. Must be called while the process has a single
// thread: it forks the units' server.
RealTimeRun RunRealTime(const sim::UnitConfig& unit, const std::string& updater,
                        uint32_t line_speed, const std::string& work_dir, double timeout_seconds,
                        Session session = Session::kUpdate, uint32_t units = 1);

}  // namespace halvex::bench
