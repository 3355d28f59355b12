#include <optional>

#include "sim/config.h"
#include "sim/pty_server.h"
#include "ui/console/simulation.h"

namespace halvex::console {
namespace {

// After the run has closed the port, the server may still be taking its last
// bytes ('X' or "Z97"); it tells the run's end within a second or two.
constexpr uint32_t kRunEndWaitMs = 3000;

class PtySimulation final : public Simulation {
 public:
  explicit PtySimulation(const sim::UnitConfig& config) : server_(config) {}

  bool Start(std::string* reason) { return server_.Start(sim::PtyOptions{}, reason); }
  const std::string& port() const override { return server_.port_name(); }

  SimulationVerdict Finish() override {
    server_.WaitForRunEnd(kRunEndWaitMs);
    server_.Stop();
    sim::OracleReport report = server_.Report();
    return {report.bootable, report.Text(), report.Json()};
  }

 private:
  sim::PtyServer server_;
};

}  // namespace

std::unique_ptr<Simulation> StartSimulation(const std::string& preset, std::string* reason,
                                            SimulationError* error) {
  std::optional<sim::UnitConfig> config = sim::FindPreset(preset);
  if (!config) {
    *reason = "--simulate: no preset named '" + preset + "'; the presets are:";
    for (std::string_view name : sim::PresetNames()) *reason += " " + std::string(name);
    *error = SimulationError::kBadArgument;
    return nullptr;
  }
  auto simulation = std::make_unique<PtySimulation>(*config);
  if (!simulation->Start(reason)) {
    *reason = "--simulate: the simulated unit cannot be served: " + *reason;
    *error = SimulationError::kNotStarted;
    return nullptr;
  }
  *error = SimulationError::kNone;
  return simulation;
}

}  // namespace halvex::console
