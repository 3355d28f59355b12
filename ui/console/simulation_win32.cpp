/*
 * Windows version of StartSimulation: it never serves a unit, and always fails with kBadArgument
 * and a reason that points to Linux or a real COM port.
 */
#include "ui/console/simulation.h"

namespace halvex::console {

std::unique_ptr<Simulation> StartSimulation(const std::string&, std::string* reason,
                                            SimulationError* error) {
  *reason =
      "--simulate is not available on Windows: the simulated unit is served on a Linux "
      "pseudo-terminal; run it on Linux, or update a real unit with --port COMn";
  *error = SimulationError::kBadArgument;
  return nullptr;
}

}  // namespace halvex::console
