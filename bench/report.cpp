/*
 * Turns the benchmark's gathered figures into a text table, a JSON document and a pass-or-miss
 * verdict. CheckTargets walks every scenario and service bench and keeps, for each target, the
 * worst figure measured against it. Table, Json and TargetsMet each call it, so the printed,
 * written and returned verdicts come from one computation. BlockCosts is separate: it prices one
 * further block per distinct block length using a virtual rig at real line time. The ratio helpers
 * assume their inputs are present and ok, so callers check Predicted, PacedPredicted or
 * ServiceMeasured before calling them.
 */
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "bench/scenarios.h"
#include "protocol/commands.h"
#include "rigs/virtual_rig.h"
#include "serial/serial_port.h"

namespace halvex::bench {
namespace {

double Seconds(uint64_t us) {
  return static_cast<double>(us) / 1e6;
}

// Kilobytes as the kernel reports them (1024 bytes) to decimal megabytes: 10000 kB gives 10.24 MB,
// matching the decimal limit derived from kMaxPeakRssBytes.
double Megabytes(uint64_t kb) {
  return static_cast<double>(kb) * 1024 / 1e6;
}

// The updater's real wall time over the protocol's own timeline; 1.0 means the updater added
// nothing to what the protocol itself takes.
double WallPerTimeline(const ScenarioFigures& s) {
  return s.real->wall_seconds / Seconds(s.timeline.duration_us);
}

double CpuPerWall(const RealTimeRun& real) {
  return real.cpu_seconds / real.wall_seconds;
}

// An ok --identify run always holds predicted_seconds, because Finish marks it failed when no
// prediction was read. So this check is enough before dereferencing it.
bool Predicted(const ScenarioFigures& s) {
  return s.real && s.real->ok && s.identify && s.identify->ok;
}

// --identify's prediction over the update's measured wall time.
double PredictedPerMeasured(const ScenarioFigures& s) {
  // Above 1 means --identify predicted longer than the update took.
  return *s.identify->predicted_seconds / s.real->wall_seconds;
}

// --identify's prediction for the speed of the paced run `i`, when it gave one.
std::optional<double> PacedPrediction(const ScenarioFigures& s, size_t i) {
  // No prediction without an ok --identify run, or when its plan listed no entry for this speed.
  if (!s.identify || !s.identify->ok) return std::nullopt;
  for (const auto& [speed, seconds] : s.identify->predicted_at_speed) {
    if (speed == kLineSpeeds[i]) return seconds;
  }
  return std::nullopt;
}

// True only when the paced run at speed `i` exists and succeeded, and a prediction for that speed
// exists.
bool PacedPredicted(const ScenarioFigures& s, size_t i) {
  return s.paced[i] && s.paced[i]->ok && PacedPrediction(s, i);
}

double PacedPredictedPerMeasured(const ScenarioFigures& s, size_t i) {
  return *PacedPrediction(s, i) / s.paced[i]->wall_seconds;
}

// The service bench's figures: wall of all the units ÷ wall of one alone, and
// the updater's CPU per unit as a share of one core.
double ServiceRatio(const ServiceBench& s) {
  // For example, 44 s for all units against 40 s for one alone gives 1.1.
  return s.all.wall_seconds / s.one.wall_seconds;
}

double CpuPerUnit(const ServiceBench& s) {
  // The all-units run's CPU share of one core, split evenly: a CPU/wall of 0.08 over 8 units gives
  // 0.01, that is 1 % per unit.
  return CpuPerWall(s.all) / s.units;
}

bool ServiceMeasured(const ServiceBench& s) {
  return s.one.ok && s.all.ok;
}

// A bench with kManyUnits or more units is held to the many-units limit; smaller ones get the
// ordinary limit.
double MaxServiceWallRatio(uint32_t units) {
  return units >= kManyUnits ? kMaxManyUnitsWallRatio : kMaxServiceWallRatio;
}

// The same threshold chooses the CPU-per-unit limit.
double MaxCpuPerUnit(uint32_t units) {
  return units >= kManyUnits ? kMaxManyUnitsCpuPerUnit : kMaxCpuPerUnit;
}

const char* ModeName(const ScenarioFigures& s) {
  // Any write mode other than kScratch is shown as direct.
  return s.survey.write_mode == WriteMode::kScratch ? "scratch" : "direct";
}

// One row of the verdict. An unmeasured target is listed but never counts as missed.
struct Target {
  std::string name;
  bool measured;  // some figure was measured against it
  double limit;
  double worst;       // the worst figure measured, in the limit's unit
  std::string shown;  // the worst figure, formatted
  // For the two prediction targets, `worst` is the deviation |ratio - 1| while `shown` is the
  // ratio itself.
  bool met() const { return worst <= limit; }
};

// Each target with the worst figure measured against it.
std::vector<Target> CheckTargets(const Figures& figures) {
  // The ratios start at 1, which is no deviation; they are only shown once something was measured.
  bool real = false, complete = false, predicted = false, paced = false;
  double wall = 0, cpu = 0, rss_mb = 0, run = 0, error = 0, ratio = 1;
  double paced_error = 0, paced_ratio = 1;
  for (const ScenarioFigures& s : figures.scenarios) {
    // Only scenarios with everything due, and with timed virtual runs, count toward the
    // complete-update target.
    if (s.everything_due && s.virtual_runs > 0) {
      complete = true;
      run = std::max(run, s.virtual_run_seconds);
    }
    // The `>=` lets the first predicted scenario be taken even at zero error. After that, the
    // ratio with the largest deviation is kept: ratios 0.98 and then 1.03 leave error 0.03 and
    // shown 1.0300.
    if (Predicted(s) && std::abs(PredictedPerMeasured(s) - 1) >= error) {
      predicted = true;
      ratio = PredictedPerMeasured(s);
      error = std::abs(ratio - 1);
    }
    for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
      // The same worst-deviation rule, over every paced speed of every scenario.
      if (PacedPredicted(s, i) && std::abs(PacedPredictedPerMeasured(s, i) - 1) >= paced_error) {
        paced = true;
        paced_ratio = PacedPredictedPerMeasured(s, i);
        paced_error = std::abs(paced_ratio - 1);
      }
    }
    // The real-time targets take figures only from runs that succeeded. A failed run leaves them
    // unmeasured unless another scenario ran.
    if (!s.real || !s.real->ok) continue;
    real = true;
    wall = std::max(wall, WallPerTimeline(s));
    cpu = std::max(cpu, CpuPerWall(*s.real));
    rss_mb = std::max(rss_mb, Megabytes(s.real->peak_rss_kb));
  }
  // Decimal megabytes, to match Megabytes.
  double rss_limit_mb = static_cast<double>(kMaxPeakRssBytes) / 1e6;
  std::vector<Target> targets = {
      {FormatText("wall/timeline <= %.2f", kMaxWallPerTimeline), real, kMaxWallPerTimeline, wall,
       FormatText("%.4f", wall)},
      {FormatText("CPU/wall <= %.1f %%", kMaxCpuPerWall * 100), real, kMaxCpuPerWall, cpu,
       FormatText("%.3f %%", cpu * 100)},
      {FormatText("peak RSS <= %.0f MB", rss_limit_mb), real, rss_limit_mb, rss_mb,
       FormatText("%.1f MB", rss_mb)},
      {FormatText("virtual complete update <= %.1f s", kMaxVirtualRunSeconds), complete,
       kMaxVirtualRunSeconds, run, FormatText("%.3f s", run)},
      {FormatText("predicted/measured within %.0f %%", kMaxPredictionError * 100), predicted,
       kMaxPredictionError, error, FormatText("%.4f", ratio)},
      {FormatText("paced pred/meas within %.0f %%", kMaxPacedPredictionError * 100), paced,
       kMaxPacedPredictionError, paced_error, FormatText("%.4f", paced_ratio)},
  };
  // Each service bench adds two targets. When either of its runs failed, they carry worst 0, an
  // empty shown figure and measured false.
  for (const ServiceBench& s : figures.services) {
    bool measured = ServiceMeasured(s);
    targets.push_back(
        {FormatText("%u units wall ratio <= %.2f", s.units, MaxServiceWallRatio(s.units)), measured,
         MaxServiceWallRatio(s.units), measured ? ServiceRatio(s) : 0,
         measured ? FormatText("%.4f", ServiceRatio(s)) : ""});
    targets.push_back(
        {FormatText("%u units CPU per unit <= %.1f %%", s.units, MaxCpuPerUnit(s.units) * 100),
         measured, MaxCpuPerUnit(s.units), measured ? CpuPerUnit(s) : 0,
         measured ? FormatText("%.3f %%", CpuPerUnit(s) * 100) : ""});
  }
  return targets;
}

}  // namespace

// Produces one cost per distinct block length; the first scenario with that length sets the mode.
// The costs are sorted by block length.
std::vector<BlockCost> BlockCosts(const std::vector<ScenarioFigures>& scenarios) {
  // The line's own rule for the time bytes take, from a rig at real line time.
  VirtualRig rig(sim::Preset("current-unit"));
  rig.line().SetRealLineTime(true);
  // The byte lengths of the two commands that go before each block's data.
  const uint32_t address_length = static_cast<uint32_t>(cmd::SetAddress(0).size());
  const uint32_t download_length = static_cast<uint32_t>(std::strlen(cmd::kDownload));
  std::vector<BlockCost> costs;
  for (const ScenarioFigures& s : scenarios) {
    uint32_t length = s.survey.block_length;
    if (std::any_of(costs.begin(), costs.end(),
                    [&](const BlockCost& c) { return c.block_length == length; })) {
      continue;
    }
    BlockCost cost;
    cost.mode = ModeName(s);
    cost.block_length = length;
    // Each command goes as its first byte alone, then the rest in one write.
    cost.pause_ms = WritePauseMs(1) + WritePauseMs(address_length - 1) +
                    WritePauseMs(download_length) + WritePauseMs(length);
    // The line time of the address command, the download command and the block together, at each
    // speed.
    for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
      uint64_t us =
          rig.line().LineTimeUs(address_length + download_length + length, kLineSpeeds[i]);
      cost.line_ms[i] = static_cast<double>(us) / 1000;
    }
    costs.push_back(cost);
  }
  std::sort(costs.begin(), costs.end(),
            [](const BlockCost& a, const BlockCost& b) { return a.block_length < b.block_length; });
  return costs;
}

// The header's column widths match the row formats below. There is one speed column per entry of
// kLineSpeeds.
std::string Table(const Figures& f) {
  std::string out;
  out += FormatText("%-17s %-7s %9s | %-27s | %-49s | %s\n", "", "", "protocol",
                    "predicted on real hardware",
                    FormatText("real time over a pty at %u", f.realtime_speed).c_str(), "virtual");
  out += FormatText("%-17s %-7s %9s |", "scenario", "mode", "timeline");
  for (uint32_t speed : kLineSpeeds) out += FormatText(" %6u", speed);
  out += FormatText(" | %9s %9s %9s %9s %9s | %8s\n", "wall", "wall/tl", "CPU/wall", "peak RSS",
                    "pred/meas", "run");
  for (const ScenarioFigures& s : f.scenarios) {
    out += FormatText("%-17s %-7s %8.2fs |", s.name.c_str(), ModeName(s),
                      Seconds(s.timeline.duration_us));
    for (const VirtualUpdate& p : s.predicted) {
      out += FormatText(" %6s", MinutesSeconds(Seconds(p.duration_us)).c_str());
    }
    // A scenario not run in real time, or whose run failed, fills the real-time columns with one
    // padded word. The virtual-run column still follows.
    if (!s.real) {
      out += FormatText(" | %-49s |", "(not run)");
    } else if (!s.real->ok) {
      out += FormatText(" | %-49s |", "FAILED");
    } else {
      out +=
          FormatText(" | %8.2fs %9.4f %7.3f %% %6.1f MB", s.real->wall_seconds, WallPerTimeline(s),
                     CpuPerWall(*s.real) * 100, Megabytes(s.real->peak_rss_kb));
      out += Predicted(s) ? FormatText(" %9.4f |", PredictedPerMeasured(s))
                          : FormatText(" %9s |", "-");
    }
    // The mean host time of the timed virtual runs, in milliseconds.
    out += FormatText(" %6.1f ms\n", s.virtual_run_seconds * 1000);
  }
  // Failure reasons are listed below the table so that the rows keep their width.
  for (const ScenarioFigures& s : f.scenarios) {
    if (s.identify && !s.identify->ok) {
      out += "  " + s.name + ": --identify: " + s.identify->failure + "\n";
    }
    if (s.real && !s.real->ok) out += "  " + s.name + ": " + s.real->failure + "\n";
  }
  for (const ScenarioFigures& s : f.scenarios) {
    // The front entry decides: MeasurePaced fills every speed's entry together, one run per speed.
    if (!s.paced.front()) continue;
    out += FormatText(
        "\n%s on a paced line (each byte 10 bit-times at the speed), the four speeds at once\n",
        s.name.c_str());
    out += FormatText("  %6s %10s %10s %9s %9s\n", "speed", "predicted", "measured", "pred/meas",
                      "CPU/wall");
    for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
      const std::optional<RealTimeRun>& run = s.paced[i];
      // A failed paced run shows its reason instead of figures. Predicted and ratio fall back to
      // "-" when no prediction exists for that speed.
      if (!run->ok) {
        out += FormatText("  %6u FAILED: %s\n", kLineSpeeds[i], run->failure.c_str());
        continue;
      }
      std::string predicted =
          PacedPrediction(s, i) ? FormatText("%.2fs", *PacedPrediction(s, i)) : "-";
      std::string ratio =
          PacedPredicted(s, i) ? FormatText("%.4f", PacedPredictedPerMeasured(s, i)) : "-";
      out += FormatText("  %6u %10s %9.2fs %9s %7.3f %%\n", kLineSpeeds[i], predicted.c_str(),
                        run->wall_seconds, ratio.c_str(), CpuPerWall(*run) * 100);
    }
  }
  for (const ServiceBench& s : f.services) {
    out += FormatText("\nservice bench (%s at %u): %u units at once by one halvex-update\n",
                      s.scenario.c_str(), f.realtime_speed, s.units);
    if (!ServiceMeasured(s)) {
      // When the all-units run succeeded, the failure must be the one-alone run's, so that run's
      // reason is shown.
      out += "  FAILED: " + (s.all.ok ? s.one.failure : s.all.failure) + "\n";
    } else {
      out += FormatText(
          "  wall %.2f s, one alone %.2f s: ratio %.4f; updater CPU %.3f %% of a core "
          "per unit; peak RSS %.1f MB\n",
          s.all.wall_seconds, s.one.wall_seconds, ServiceRatio(s), CpuPerUnit(s) * 100,
          Megabytes(s.all.peak_rss_kb));
    }
  }
  out += FormatText("\n%u CPUs, load average %.2f before, %.2f after\n", f.cpus, f.load_before,
                    f.load_after);
  // Targets appear in CheckTargets' order: the six fixed ones, then two per service bench.
  for (const Target& t : CheckTargets(f)) {
    if (!t.measured) {
      out += FormatText("target %-36s not measured\n", t.name.c_str());
    } else {
      out += FormatText("target %-36s %-6s (worst %s)\n", t.name.c_str(),
                        t.met() ? "met" : "MISSED", t.shown.c_str());
    }
  }
  out += "\nEach further block of 18 bytes or more: its pauses plus its line time\n";
  for (const BlockCost& c : f.block_costs) {
    out += FormatText("  %u-byte block (%s): %u ms +", c.block_length, c.mode.c_str(), c.pause_ms);
    for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
      out += FormatText(" %.1f ms at %u%s", c.line_ms[i], kLineSpeeds[i],
                        i + 1 < kLineSpeeds.size() ? "," : "");
    }
    out += "\n";
  }
  return out;
}

// ordered_json keeps the keys in the order they are inserted here.
nlohmann::ordered_json Json(const Figures& f) {
  using nlohmann::ordered_json;
  ordered_json scenarios = ordered_json::array();
  for (const ScenarioFigures& s : f.scenarios) {
    ordered_json predicted = ordered_json::object();
    for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
      predicted[std::to_string(kLineSpeeds[i])] = Seconds(s.predicted[i].duration_us);
    }
    // "realtime" stays null for a scenario not run in real time. "paced", below, does the same.
    ordered_json real = nullptr;
    if (s.real) {
      real = {{"ok", s.real->ok}};
      if (s.real->ok) {
        real["wall_s"] = s.real->wall_seconds;
        real["wall_per_timeline"] = WallPerTimeline(s);
        real["cpu_s"] = s.real->cpu_seconds;
        real["cpu_per_wall"] = CpuPerWall(*s.real);
        real["peak_rss_mb"] = Megabytes(s.real->peak_rss_kb);
        if (Predicted(s)) {
          real["predicted_s"] = *s.identify->predicted_seconds;
          real["predicted_per_measured"] = PredictedPerMeasured(s);
        }
      } else {
        real["failure"] = s.real->failure;
      }
    }
    ordered_json paced = nullptr;
    if (s.paced.front()) {
      paced = ordered_json::object();
      for (size_t i = 0; i < kLineSpeeds.size(); ++i) {
        const RealTimeRun& run = *s.paced[i];
        ordered_json at = {{"ok", run.ok}};
        if (!run.ok) {
          at["failure"] = run.failure;
        } else {
          at["wall_s"] = run.wall_seconds;
          at["cpu_s"] = run.cpu_seconds;
          at["peak_rss_mb"] = Megabytes(run.peak_rss_kb);
          if (PacedPredicted(s, i)) {
            at["predicted_s"] = *PacedPrediction(s, i);
            at["predicted_per_measured"] = PacedPredictedPerMeasured(s, i);
          }
        }
        paced[std::to_string(kLineSpeeds[i])] = at;
      }
    }
    // The timeline's sleeps and reply polls are copied as counts; sleep_ms is converted to
    // seconds.
    scenarios.push_back({
        {"name", s.name},
        {"summary", s.summary},
        {"write_mode", ModeName(s)},
        {"everything_due", s.everything_due},
        {"timeline_s", Seconds(s.timeline.duration_us)},
        {"sleeps", s.timeline.sleeps},
        {"sleeps_s", static_cast<double>(s.timeline.sleep_ms) / 1000},
        {"reply_polls", s.timeline.poll_sleeps},
        {"predicted_s", predicted},
        {"realtime", real},
        {"paced", paced},
        {"virtual_run_s", s.virtual_run_seconds},
        {"virtual_runs_per_s", s.virtual_run_seconds > 0 ? 1 / s.virtual_run_seconds : 0},
        {"virtual_runs", s.virtual_runs},
    });
  }
  ordered_json blocks = ordered_json::array();
  for (const BlockCost& c : f.block_costs) {
    ordered_json line = ordered_json::object();
    for (size_t i = 0; i < kLineSpeeds.size(); ++i)
      line[std::to_string(kLineSpeeds[i])] = c.line_ms[i];
    blocks.push_back({{"write_mode", c.mode},
                      {"block_length", c.block_length},
                      {"pause_ms", c.pause_ms},
                      {"line_ms", line}});
  }
  ordered_json targets = ordered_json::array();
  for (const Target& t : CheckTargets(f)) {
    ordered_json target = {{"target", t.name}, {"limit", t.limit}};
    // An unmeasured target writes null for worst and met, rather than a figure or false.
    target["worst"] = t.measured ? ordered_json(t.worst) : ordered_json(nullptr);
    target["met"] = t.measured ? ordered_json(t.met()) : ordered_json(nullptr);
    targets.push_back(target);
  }
  ordered_json services = ordered_json::array();
  for (const ServiceBench& s : f.services) {
    ordered_json service = {
        {"scenario", s.scenario}, {"units", s.units}, {"ok", ServiceMeasured(s)}};
    if (ServiceMeasured(s)) {
      service["wall_s"] = s.all.wall_seconds;
      service["one_alone_wall_s"] = s.one.wall_seconds;
      service["wall_ratio"] = ServiceRatio(s);
      service["cpu_s"] = s.all.cpu_seconds;
      service["cpu_per_unit"] = CpuPerUnit(s);
      service["peak_rss_mb"] = Megabytes(s.all.peak_rss_kb);
    } else {
      service["failure"] = s.all.ok ? s.one.failure : s.all.failure;
    }
    services.push_back(service);
  }
  return {
      {"label", f.label},
      {"cpus", f.cpus},
      {"load_before", f.load_before},
      {"load_after", f.load_after},
      {"erase_step_ms", kTypicalEraseStepMs},
      {"unit_latency_us", sim::UnitConfig{}.latency_us},
      {"realtime_speed", f.realtime_speed},
      {"scenarios", scenarios},
      {"block_costs", blocks},
      {"service_bench", services},
      {"targets", targets},
  };
}

// Unmeasured targets are skipped, so a run that measured nothing, for example with --no-realtime,
// can still pass.
bool TargetsMet(const Figures& figures) {
  for (const Target& t : CheckTargets(figures)) {
    if (t.measured && !t.met()) return false;
  }
  return true;
}

}  // namespace halvex::bench
