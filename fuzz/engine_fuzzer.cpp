// libFuzzer target: a whole update run in virtual time against a unit that
// says whatever the fuzzer gives it. The input's first byte chooses the
// method (bit 0) and the line speed (bits 1 and 2); the rest is a script of
// timed bytes (unit_script.h). Whatever comes, the run must keep the
// promises of every run: one message box of its exit, the port closed, 'X'
// exactly where the exit sends it, the log holding every status line in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/run_update.h"
#include "fuzz/unit_script.h"
#include "rigs/virtual_rig.h"
#include "serial/virtual_clock.h"
#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run writes its log into the current directory: a scratch one.
  static halvex::testing::CurrentScratchDir dir("halvex-fuzz-engine");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const halvex::fuzz::RunChoice choice = halvex::fuzz::ChoiceOf(data[0]);
  halvex::VirtualClock clock;
  halvex::fuzz::ScriptedUnit unit(halvex::fuzz::ParseScript(data + 1, size - 1));
  halvex::VirtualLine line(clock, unit, halvex::kVirtualPortName);
  line.SetRecordTrace(false);
  unit.Attach(&line);
  halvex::reliability::WireTap tap(line);

  halvex::reliability::CheckingHost host(tap, choice.method);
  halvex::RunOutcome outcome =
      halvex::RunUpdate(host, halvex::kVirtualPortName, choice.speed, {clock, tap});
  host.CloseLog();
  std::vector<std::string> broken =
      halvex::reliability::CheckRun(host, outcome, halvex::reliability::ReadLogFile());
  if (!broken.empty()) {
    std::fprintf(stderr, "the run ended in %s and broke:\n",
                 halvex::reliability::OutcomeName(outcome));
    for (const std::string& what : broken) std::fprintf(stderr, "  %s\n", what.c_str());
    std::abort();
  }
  return 0;
}
