// The benchmark's figures, the targets they are held to, and their two
// renderings: one table for people and one JSON object for comparing commits.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/realtime_run.h"
#include "forecast/prediction.h"
#include "ui/common/choices.h"

namespace halvex::bench {

// What the updater is held to.
inline constexpr double kMaxWallPerTimeline = 1.01;
inline constexpr double kMaxCpuPerWall = 0.005;
inline constexpr uint64_t kMaxPeakRssBytes = 16'000'000;
inline constexpr double kMaxVirtualRunSeconds = 0.2;
// --identify's prediction of an update against the real-time run's wall time.
inline constexpr double kMaxPredictionError = 0.02;
// On a paced line, the prediction for each speed against the measured wall time.
inline constexpr double kMaxPacedPredictionError = 0.01;
// The service bench: several units at once take no longer than one alone,
// and cost the updater little CPU each; from kManyUnits on, held tighter.
inline constexpr double kMaxServiceWallRatio = 1.05;
inline constexpr double kMaxCpuPerUnit = 0.01;  // of one core
inline constexpr uint32_t kManyUnits = 32;
inline constexpr double kMaxManyUnitsWallRatio = 1.02;
inline constexpr double kMaxManyUnitsCpuPerUnit = 0.001;

struct ScenarioFigures {
  std::string name;
  std::string summary;
  bool everything_due = false;
  // What an identification finds of the unit: its write mode and block length among it.
  UnitSurvey survey;
  // Line time off: the protocol's own timeline, the sum of the run's pauses and waits.
  VirtualUpdate timeline;
  // Line time on, at each of kLineSpeeds: what the update takes on real hardware.
  std::array<VirtualUpdate, kLineSpeeds.size()> predicted;
  // Real time per virtual run, over `virtual_runs` runs with line time off.
  double virtual_run_seconds = 0;
  int virtual_runs = 0;
  std::optional<RealTimeRun> real;      // when it was run in real time
  std::optional<RealTimeRun> identify;  // --identify before it, with its prediction
  // The update on a paced line at each of kLineSpeeds, when run.
  std::array<std::optional<RealTimeRun>, kLineSpeeds.size()> paced;
};

// What one download block costs: its commands' and its own write pauses,
// and its bytes' time on the line at each of kLineSpeeds.
struct BlockCost {
  std::string mode;  // the write mode that uses this block length
  uint32_t block_length = 0;
  uint32_t pause_ms = 0;
  std::array<double, kLineSpeeds.size()> line_ms{};
};
// For each block length the scenarios' runs used.
std::vector<BlockCost> BlockCosts(const std::vector<ScenarioFigures>& scenarios);

// The service bench: `units` units updated at once by one halvex-update,
// against the same update of one unit alone, measured in the same go.
struct ServiceBench {
  std::string scenario;
  uint32_t units = 0;
  RealTimeRun one;
  RealTimeRun all;
};

struct Figures {
  std::string label;  // what was measured, e.g. a commit
  // The machine: real-time figures are only as steady as it is idle.
  unsigned cpus = 0;
  double load_before = 0, load_after = 0;  // 1-minute load averages
  uint32_t realtime_speed = 0;
  std::vector<ScenarioFigures> scenarios;
  std::vector<BlockCost> block_costs;
  std::vector<ServiceBench> services;  // those run
};

// The table, then one line per target with the worst figure and whether it
// is met, then what a block costs.
std::string Table(const Figures& figures);
nlohmann::ordered_json Json(const Figures& figures);
// True when every figure measured meets its target.
bool TargetsMet(const Figures& figures);

}  // namespace halvex::bench
