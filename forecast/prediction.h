// How long an update takes: a whole update run in virtual time against a
// simulated unit, with every byte taking its time on the line at the run's
// speed (or, for the protocol's own timeline, no time at all). The console's
// --identify and the benchmark both predict with these functions, so that
// they give the same figures.
//
// Each run has a rig of its own (rigs/virtual_rig.h), with its own virtual
// clock and line: it touches no port and no real clock, and may go on while
// other runs do. Blocks for a fraction of a second of host time per run.
#pragma once

#include <cstdint>
#include <string>

#include "engine/run_identify.h"
#include "sim/config.h"
#include "sim/oracle.h"

namespace halvex {

// A parallel NOR flash erases a 128 KiB sector in about half a second, the
// usual typical figure of such parts; the predictions assume it. A real
// unit's pace is its own: faster parts take a few tenths of a second, and
// the data sheets allow a worn part up to some seconds per sector.
inline constexpr uint32_t kTypicalEraseStepMs = 500;
inline constexpr uint32_t kFastEraseStepMs = 200;
inline constexpr uint32_t kSlowEraseStepMs = 2000;

struct VirtualUpdate {
  RunOutcome outcome = RunOutcome::kInternalError;
  sim::OracleReport report;  // the unit after the run
  uint64_t duration_us = 0;  // virtual time from the run's start to its end
  uint64_t sleeps = 0;       // the run's sleeps: write pauses, reply polls and waits
  uint64_t sleep_ms = 0;     // their sum
  uint64_t poll_sleeps = 0;  // of them, the 10 ms polls of reply waits
  double host_seconds = 0;   // real time the run took, the rig's set-up included
};

// Runs a whole update with `method` (kMethodAuto or kMethodForce) at
// `line_speed` against a unit set up as `unit`. With `line_time` the bytes
// take their real time on the line; without it the duration is the sum of
// the run's sleeps alone. The run keeps no log.
VirtualUpdate RunVirtualUpdate(const sim::UnitConfig& unit, uint32_t line_speed, Method method,
                               bool line_time);

// What an identification at `line_speed` finds of a unit set up as `unit`:
// its identity, mode, write mode and block length, and the plan of each
// method. Keeps no log.
UnitSurvey SurveyVirtualUnit(const sim::UnitConfig& unit, uint32_t line_speed);

// A simulated unit that answers as the surveyed one did: its identity, mode,
// boot loader version, FPGA probe and location answers, and chip images
// current where the unit's were; erasing a sector in `erase_step_ms`.
sim::UnitConfig UnitLike(const UnitSurvey& survey, uint32_t erase_step_ms);

// The predicted duration of an update at one line speed, at the typical
// erase pace and at the fast and slow ones.
struct Prediction {
  uint32_t line_speed = 0;
  bool completes = false;  // the update would end in success at every pace
  uint64_t typical_us = 0, fast_us = 0, slow_us = 0;
};

// Predicts the update of the surveyed unit with `method` at `line_speed`.
// A line speed of 0 gives the protocol's timeline: the bytes take no time.
Prediction PredictUpdate(const UnitSurvey& survey, Method method, uint32_t line_speed);

// A duration as the predictions are shown: "7:05" for 425 s (whole seconds, rounded).
std::string MinutesSeconds(double seconds);

}  // namespace halvex
