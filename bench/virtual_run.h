// One update in virtual time against the simulated unit: what the protocol's
// own timeline of the run is, and how long it takes to compute.
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_update.h"
#include "sim/config.h"

namespace halvex::bench {

struct VirtualRun {
  RunOutcome outcome = RunOutcome::kInternalError;
  bool unit_updated = false;  // it boots and holds this build's image in every area
  bool scratch_mode = false;  // section 0 went via the scratch area
  uint32_t block_length = 0;  // of the downloads, as the unit was told it
  uint64_t duration_us = 0;   // virtual time from the run's start to its end
  uint64_t sleeps = 0;        // the run's sleeps: write pauses, reply polls and waits
  uint64_t sleep_ms = 0;      // their sum
  uint64_t poll_sleeps = 0;   // of them, the 10 ms polls of reply waits
  double host_seconds = 0;    // real time the run took, the rig's set-up included
};

// Runs a whole update at `line_speed` against a unit set up as `unit`, in
// the current directory (the run writes its log there). With `line_time` the
// bytes take their real time on the line; without it the duration is the
// sum of the run's sleeps alone. Blocks for a fraction of a second.
VirtualRun RunVirtual(const sim::UnitConfig& unit, uint32_t line_speed, bool line_time);

}  // namespace halvex::bench
