// halvex-bench: how close the updater comes to the protocol's own pace. For
// each scenario it computes the protocol's timeline of the update (a run in
// virtual time, line time off), predicts the update's duration on real
// hardware at each line speed (virtual time, line time on), times complete
// runs in virtual time, and runs the update in real time over a pty against
// the simulated unit, measuring the updater's wall time, CPU time and peak
// memory, and how close --identify's prediction of it came; then the same
// update on a paced line at each line speed, against the prediction for that
// speed. Prints one table and writes it as JSON. Linux only.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/realtime_run.h"
#include "bench/report.h"
#include "bench/scenarios.h"

namespace halvex::bench {
namespace {

enum ExitCode : int { kDone = 0, kRunFailed = 1, kBadArguments = 2, kTargetMissed = 3 };

// The scenario a quick measurement runs in real time: the shortest.
constexpr char kQuickScenario[] = "section0-scratch";
// A real-time run is given up after twice its timeline plus this.
constexpr double kRealTimeSlackSeconds = 60;

struct Options {
  std::vector<std::string> scenarios;  // empty: all
  bool quick = false;
  bool no_realtime = false;
  uint32_t speed = kLineSpeeds.front();  // a pty takes no line time: any speed will do
  int repeat = 10;
  std::vector<uint32_t> service_units = {8, 32};  // {0}: no service bench
  std::string json_file;
  std::string label;
  std::string updater;
};

// Makes a fresh directory the current one for its lifetime (the runs write
// their logs there) and removes it afterwards unless asked to keep it.
class WorkDir {
 public:
  WorkDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~WorkDir() {
    if (path_.empty()) return;
    std::filesystem::current_path(previous_);
    if (!keep_) std::filesystem::remove_all(path_);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string path() const { return path_.string(); }
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_, previous_;
  bool keep_ = false;
};

double LoadAverage() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : 0;
}

void Progress(const std::string& text) {
  std::fprintf(stderr, "halvex-bench: %s\n", text.c_str());
}

// The virtual-time figures of one scenario, after an identification of its
// unit; false with `failure` when the identification did not accept the unit
// or a run did not end in a complete update. The timeline's run also warms
// the caches; the `repeat` runs after it are timed.
bool MeasureVirtual(const Scenario& scenario, int repeat, ScenarioFigures* f,
                    std::string* failure) {
  auto complete = [](const VirtualUpdate& run) {
    return run.outcome == RunOutcome::kSuccess && UnitUpdated(run.report);
  };
  f->survey = SurveyVirtualUnit(scenario.unit, kLineSpeeds.front());
  if (f->survey.outcome != RunOutcome::kSuccess) {
    *failure = "the virtual-time identification did not accept the unit";
    return false;
  }
  f->timeline = RunVirtualUpdate(scenario.unit, kLineSpeeds.front(), kMethodAuto, false);
  if (!complete(f->timeline)) {
    *failure = "the virtual-time run did not update the unit";
    return false;
  }
  double host_seconds = 0;
  for (int i = 0; i < repeat; ++i) {
    host_seconds +=
        RunVirtualUpdate(scenario.unit, kLineSpeeds.front(), kMethodAuto, false).host_seconds;
  }
  f->virtual_runs = repeat;
  f->virtual_run_seconds = host_seconds / repeat;
  for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
    f->predicted[i] = RunVirtualUpdate(scenario.unit, kLineSpeeds[i], kMethodAuto, true);
    if (!complete(f->predicted[i])) {
      *failure = "the run at " + std::to_string(kLineSpeeds[i]) + " with line time did not succeed";
      return false;
    }
  }
  return true;
}

bool RunsInRealTime(const Options& options, const Scenario& scenario) {
  return !options.no_realtime && (!options.quick || scenario.name == kQuickScenario);
}

// The update of `setup` on a paced line at each line speed, all at once
// (they wait on the line and the protocol, not on the CPU); false when one
// did not succeed.
bool MeasurePaced(const RealTimeSetup& setup, const WorkDir& work, ScenarioFigures* f) {
  double longest = 0;
  for (const VirtualUpdate& p : f->predicted) {
    longest = std::max(longest, static_cast<double>(p.duration_us) / 1e6);
  }
  Progress(f->name + ": on a paced line at each speed at once, about " +
           std::to_string(static_cast<int>(longest)) + " s");
  std::vector<RealTimeSetup> setups;
  for (uint32_t speed : kLineSpeeds) {
    RealTimeSetup paced = setup;
    paced.line_speed = speed;
    paced.paced = true;
    paced.work_dir = work.path() + "/paced-" + std::to_string(speed);
    std::filesystem::create_directory(paced.work_dir);
    setups.push_back(paced);
  }
  std::vector<RealTimeRun> runs = RunRealTimeTogether(setups, 2 * longest + kRealTimeSlackSeconds);
  bool ok = true;
  for (size_t i = 0; i < runs.size(); ++i) {
    ok = ok && runs[i].ok;
    f->paced[i] = std::move(runs[i]);
  }
  return ok;
}

std::string UpdaterNextToUs() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / "halvex-update").string();
}

int Bench(const Options& options) {
  // Named from where the user is, before the runs move to their own directory.
  std::string json_file =
      options.json_file.empty() ? "" : std::filesystem::absolute(options.json_file).string();
  WorkDir work;
  if (!work.ok()) {
    std::fprintf(stderr, "halvex-bench: cannot make a working directory\n");
    return kRunFailed;
  }
  Figures figures;
  figures.label = options.label;
  figures.cpus = std::thread::hardware_concurrency();
  figures.load_before = LoadAverage();
  figures.realtime_speed = options.speed;
  bool failed = false;
  for (const Scenario& scenario : Scenarios()) {
    if (!options.scenarios.empty() && std::find(options.scenarios.begin(), options.scenarios.end(),
                                                scenario.name) == options.scenarios.end()) {
      continue;
    }
    ScenarioFigures f;
    f.name = scenario.name;
    f.summary = scenario.summary;
    f.everything_due = scenario.everything_due;
    Progress(f.name + ": virtual-time runs");
    std::string failure;
    if (!MeasureVirtual(scenario, options.repeat, &f, &failure)) {
      std::fprintf(stderr, "halvex-bench: %s: %s\n", f.name.c_str(), failure.c_str());
      return kRunFailed;
    }
    if (RunsInRealTime(options, scenario)) {
      double timeline = static_cast<double>(f.timeline.duration_us) / 1e6;
      Progress(f.name + ": real-time run, about " + std::to_string(static_cast<int>(timeline)) +
               " s");
      // What --identify predicts for this unit, then the update it predicts.
      RealTimeSetup setup{scenario.unit, options.updater, options.speed, work.path()};
      RealTimeSetup identify = setup;
      identify.session = Session::kIdentify;
      f.identify = RunRealTime(identify, kRealTimeSlackSeconds);
      f.real = RunRealTime(setup, 2 * timeline + kRealTimeSlackSeconds);
      if (!f.identify->ok || !f.real->ok) {
        failed = true;
        work.Keep();
      }
      if (scenario.name == kQuickScenario && f.real->ok) {
        // The service bench's one alone is this run, measured in the same go.
        for (uint32_t units : options.service_units) {
          if (units == 0) continue;
          Progress(f.name + ": service bench, " + std::to_string(units) + " units at once");
          std::string dir = work.path() + "/service-" + std::to_string(units);
          std::filesystem::create_directory(dir);
          RealTimeSetup service = setup;
          service.work_dir = dir;
          service.units = units;
          figures.services.push_back(ServiceBench{
              f.name, units, *f.real, RunRealTime(service, 2 * timeline + kRealTimeSlackSeconds)});
          if (!figures.services.back().all.ok) {
            failed = true;
            work.Keep();
          }
        }
        if (!MeasurePaced(setup, work, &f)) {
          failed = true;
          work.Keep();
        }
      }
    }
    figures.scenarios.push_back(std::move(f));
  }

  figures.block_costs = BlockCosts(figures.scenarios);
  figures.load_after = LoadAverage();
  std::fputs(Table(figures).c_str(), stdout);
  if (!json_file.empty()) std::ofstream(json_file) << Json(figures).dump(2) << "\n";
  if (failed) return kRunFailed;
  return TargetsMet(figures) ? kDone : kTargetMissed;
}

}  // namespace
}  // namespace halvex::bench

int main(int argc, char** argv) {
  using namespace halvex::bench;
  CLI::App app{
      "halvex-bench: the updater against the protocol's own timeline and the line rate.\n"
      "For each scenario: the protocol's timeline (virtual time, no line time), the predicted "
      "update time on real hardware at each line speed, the real-time run over a pty against "
      "the simulated unit (wall / timeline, the updater's CPU / wall and peak RSS), the host "
      "time of a complete run in virtual time, and the shortest update on a paced line at each "
      "speed against its prediction."};
  app.footer(
      "Scenarios: section0-scratch (only section 0 due, ~40 s in real time), all-direct "
      "(everything due, written in place, ~8 min), all-scratch (everything due, via the scratch "
      "area, ~5 min). The simulated unit erases a sector in " +
      std::to_string(halvex::kTypicalEraseStepMs) +
      " ms.\nExit codes: 0 done and every target met, 1 a run failed, 2 bad arguments, "
      "3 a target missed.");
  Options options;
  options.updater = UpdaterNextToUs();
  std::vector<std::string> names;
  for (const Scenario& s : Scenarios()) names.emplace_back(s.name);
  app.add_option("--scenario", options.scenarios, "measure only this scenario (repeatable)")
      ->check(CLI::IsMember(names));
  app.add_flag(
      "--quick", options.quick,
      "run only " + std::string(kQuickScenario) + " in real time; the rest in virtual time");
  app.add_flag("--no-realtime", options.no_realtime, "no real-time runs at all");
  app.add_option("--service-units", options.service_units,
                 "the service bench: after the real-time run of " + std::string(kQuickScenario) +
                     ", N such units at once by one halvex-update (repeatable; default 8 and 32; "
                     "0: none)")
      ->option_text("N");
  app.add_option("--speed", options.speed, "line speed of the real-time runs (default 230400)")
      ->check(CLI::IsMember(
          std::vector<uint32_t>(halvex::kLineSpeeds.begin(), halvex::kLineSpeeds.end())));
  app.add_option("--repeat", options.repeat, "virtual-time runs timed per scenario (default 10)")
      ->check(CLI::PositiveNumber);
  app.add_option("--json", options.json_file, "also write the figures as JSON to FILE")
      ->option_text("FILE");
  app.add_option("--label", options.label, "what was measured, e.g. a commit, kept in the JSON");
  app.add_option("--updater", options.updater, "the halvex-update to run (default: beside this)")
      ->option_text("PATH");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : kBadArguments;
  }
  return Bench(options);
}
