// halvex-campaign: the seeded fault campaign as a program, for runs longer
// than the test suite's and for rerunning one seed with everything it showed.
//
//   halvex-campaign --seeds 100000            seeds 1 to 100000
//   halvex-campaign --seeds 5000 --first 9001
//   halvex-campaign --seed 1234               one run, its scenario, log and verdict
//
// Exit code 0 when every run kept its promises, 1 when one did not.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <sstream>

#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"
#include "tests/reliability/scenario.h"

namespace {

using halvex::reliability::Describe;
using halvex::reliability::MakeScenario;
using halvex::reliability::OutcomeName;
using halvex::reliability::RunScenario;
using halvex::reliability::Scenario;
using halvex::reliability::ScenarioResult;
using halvex::testing::CurrentScratchDir;

// Reruns one seed in full. It prints the scenario's description, the log indented four spaces and
// the outcome, then, only where present, the next run's log, a copy failure no run can see and
// each broken promise. It returns 0 only with no violations.
int RunOne(uint64_t seed) {
  CurrentScratchDir dir("halvex-campaign");
  Scenario scenario = MakeScenario(seed);
  std::cout << Describe(scenario);
  ScenarioResult result = RunScenario(scenario);
  auto show = [](const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) std::cout << "    " << line << "\n";
  };
  std::cout << "  log:\n";
  show(result.log);
  std::cout << "  outcome: " << OutcomeName(result.outcome) << "\n";
  if (result.next_run) {
    std::cout << "  the next run, after a power cycle, its log:\n";
    show(result.next_log);
  }
  if (!result.unseen_copy_failure.empty()) {
    std::cout << "  a copy never made, which no run can see: " << result.unseen_copy_failure
              << "\n";
  }
  for (const std::string& broken : result.violations) std::cout << "  BROKEN: " << broken << "\n";
  // The all-clear line is printed only when no violation was listed.
  std::cout << (result.violations.empty() ? "  every promise kept\n" : "");
  return result.violations.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The seeded fault campaign against the simulated unit, in virtual time.");
  uint64_t seeds = 2000;
  uint64_t first = 1;
  // Any value may be given, 0 included: whether --seed was given is read from its option, not from
  // this value.
  uint64_t one = 0;
  // Zero seeds is refused, so the last seed, first + seeds - 1, never falls below the first;
  // --seeds 5000 --first 9001 reports 9001 to 14000.
  app.add_option("--seeds", seeds, "how many seeds to run (default 2000)")
      ->check(CLI::PositiveNumber);
  app.add_option("--first", first, "the first seed (default 1)");
  auto* single = app.add_option("--seed", one, "run this one seed and show its run");
  // On a parse error or --help, this returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  if (*single) return RunOne(one);

  CurrentScratchDir dir("halvex-campaign");
  auto start = std::chrono::steady_clock::now();
  halvex::reliability::CampaignSummary summary =
      halvex::reliability::RunCampaign(first, seeds, std::cout, &std::cerr);
  // Wall time, rounded to whole seconds by adding 0.5 before truncating, so 12.6 s prints 13.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "campaign: seeds " << first << " to " << first + seeds - 1 << ": "
            << halvex::reliability::SummaryLine(summary) << " (" << static_cast<int>(seconds + 0.5)
            << " s)\n";
  // The exit code is 1 as soon as any seed failed.
  return summary.failing_seeds == 0 ? 0 : 1;
}
