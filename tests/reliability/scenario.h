// The seeded fault campaign: a seed chooses a starting unit, the method, the
// line speed and a random plan of faults for the simulated unit, and may add
// an interruption: the device gone at a random byte, a stop asked for at a
// random moment, or an erase flooded with progress bytes. A complete run
// against it in virtual time must then keep every promise of run_checks.h,
// and may report success only when the oracle finds every image that was due
// in the unit and the unit bootable, unless the unit never made the copy the
// run asked for, which no run can see (UnseenCopyFailure). An interrupted run
// that did not succeed is followed by the next run, on the unit switched off
// and on, its adapter back and its faults gone, which must succeed and
// deliver every image that was due. The same seed gives the same scenario and
// the same runs on every build of the same sources.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/run_update.h"
#include "sim/config.h"

namespace halvex::reliability {

struct Scenario {
  uint64_t seed = 0;
  std::string unit;  // what the starting unit is, in a few words
  sim::UnitConfig config;
  Method method = kMethodAuto;
  uint32_t speed = 115200;
  // Due by the unit's honest answers and the method; the run must write it.
  bool fpga_due = false;
  bool faulty = false;       // the plan holds at least one fault or interruption
  bool other_model = false;  // refused, faults or not
  // Interruptions, each sim::kNever when not planned: the device goes away
  // once the unit has taken this many bytes; the user asks to stop this long
  // after the run's start. (An erase flood is a fault of the unit's plan.)
  uint64_t device_gone_after = sim::kNever;
  uint64_t stop_after_ms = sim::kNever;
  bool interrupted = false;  // one of the three is planned
};

Scenario MakeScenario(uint64_t seed);

// The scenario in a few lines: the unit, the method and speed, and the faults
// in halvex-sim's option syntax.
std::string Describe(const Scenario& scenario);

struct ScenarioResult {
  RunOutcome outcome = RunOutcome::kInternalError;
  std::vector<std::string> violations;
  // A success over a copy the unit never made: why; its shortfalls are no violation.
  std::string unseen_copy_failure;
  std::string log;        // the run's log file
  bool next_run = false;  // an interrupted run was followed by the next one
  std::string next_log;   // and its log file
};

// Runs the scenario's update in the current directory (its log goes there)
// and checks it. A run with no fault planned must succeed (another model
// must be refused).
ScenarioResult RunScenario(const Scenario& scenario);

// The command that reruns one seed and shows its run.
std::string RerunCommand(uint64_t seed);

struct CampaignSummary {
  uint64_t runs = 0;
  uint64_t failing_seeds = 0;  // seeds whose run broke a promise
  uint64_t unseen_copy_failures = 0;
  std::map<RunOutcome, uint64_t> outcomes;
  // Seeds with each interruption, and the next runs that followed them.
  uint64_t devices_gone = 0, stops = 0, floods = 0, next_runs = 0;
};

// Runs the seeds from `first` on, `count` of them, in the current directory.
// Every failing seed goes to `failures` with its scenario, what it broke and
// the command that reruns it; `progress`, when given, hears after every
// thousand seeds.
CampaignSummary RunCampaign(uint64_t first, uint64_t count, std::ostream& failures,
                            std::ostream* progress = nullptr);

// "2000 seeds, 0 violating, 2 successes over a copy never made (a limit of the
// protocol); outcomes: success 612, ...; interruptions: device gone 160, ..."
// on one line.
std::string SummaryLine(const CampaignSummary& summary);

}  // namespace halvex::reliability
