// halvex-sim: a simulated HalvexA on a pseudo-terminal. Prints the device path
// for the updater to open, serves one run in real time, then prints what the
// unit holds and whether it would boot. With --units N, N units at once, each
// on a pty of its own. With --replay TRACE, the unit a support trace shows,
// and whether the updater sent what the trace shows.
#include <cstdio>

#include "sim/program/options.h"
#include "sim/program/reporting.h"
#include "sim/program/serving.h"

int main(int argc, char** argv) {
  using namespace halvex::sim;
  ProgramOptions options;
  int exit_code = kRunEnded;
  if (!ParseCommandLine(argc, argv, &options, &exit_code)) return exit_code;
  Servers servers;
  ReplayUnit* replay = nullptr;
  if (!StartServing(options, &servers, &replay, &exit_code)) return exit_code;
  ServingEnd end = ServeUntilRunsEnd(options, servers);
  if (replay) {
    // A run that ended short of the trace's end departed from it.
    if (end == ServingEnd::kRunsEnded) replay->RunEnded();
    std::printf("%s\n", replay->Verdict().c_str());
    if (replay->departure()) return kReplayDeparted;
  } else {
    std::fputs(ServedReports(servers, options.json).c_str(), stdout);
  }
  if (end == ServingEnd::kRunsEnded) return kRunEnded;
  std::fprintf(stderr, "halvex-sim: %s\n",
               end == ServingEnd::kInterrupted ? "interrupted" : "timed out");
  return kTimedOut;
}
