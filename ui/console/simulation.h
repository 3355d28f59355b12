// The unit that --simulate updates: a simulated HalvexA served in real time
// on a pseudo-terminal by a thread of this process, so that the run opens it
// like any serial port. Linux only (simulation_posix.cpp); on Windows
// StartSimulation says it is not available (simulation_win32.cpp).
#pragma once

#include <memory>
#include <string>

namespace halvex::console {

struct SimulationVerdict {
  bool bootable = false;
  std::string text;  // the simulator's report, for people
  std::string json;  // the same as one JSON object
};

class Simulation {
 public:
  virtual ~Simulation() = default;
  // The pseudo-terminal's device path, for the run to open.
  virtual const std::string& port() const = 0;
  // Stops serving (after the run has closed the port) and reports what the
  // unit holds. Call once.
  virtual SimulationVerdict Finish() = 0;
};

enum class SimulationError {
  kNone,
  kBadArgument,  // an unknown preset, or no simulation on this platform
  kNotStarted,   // no pseudo-terminal could be had
};

// Starts serving a unit set up as `preset` (a preset name of the simulator).
// nullptr, with a one-line reason and its kind, when it cannot.
std::unique_ptr<Simulation> StartSimulation(const std::string& preset, std::string* reason,
                                            SimulationError* error);

}  // namespace halvex::console
