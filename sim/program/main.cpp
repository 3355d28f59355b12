// halvex-sim: a simulated HalvexA on a pseudo-terminal. Prints the device path
// for the updater to open, serves one run in real time, then prints what the
// unit holds and whether it would boot. With --units N, N units at once, each
// on a pty of its own.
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
  if (!StartServing(options, &servers, &exit_code)) return exit_code;
  ServingEnd end = ServeUntilRunsEnd(options, servers);
  std::fputs(ServedReports(servers, options.json).c_str(), stdout);
  if (end == ServingEnd::kRunsEnded) return kRunEnded;
  std::fprintf(stderr, "halvex-sim: %s\n",
               end == ServingEnd::kInterrupted ? "interrupted" : "timed out");
  return kTimedOut;
}
