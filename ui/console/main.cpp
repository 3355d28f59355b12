// halvex-update: the console front end. It takes the dialog's three choices
// from the command line, checks that each unit's port can be opened, runs
// the update (or the identification) of each unit on a worker thread with a
// ConsoleHost while the main thread watches for Ctrl-C, and exits with a
// code that tells how the runs ended. One unit is shown as it always was;
// several share a board and end with a summary. All output goes through one
// OutputQueue, so no reader, slow or gone, ever holds up or ends a run.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/displayable.h"
#include "serial/clock.h"
#include "ui/console/exit_codes.h"
#include "ui/console/interrupts.h"
#include "ui/console/options.h"
#include "ui/console/output_queue.h"
#include "ui/console/platform.h"
#include "ui/console/ports.h"
#include "ui/console/service_history.h"
#include "ui/console/summary.h"
#include "ui/console/unit.h"
#include "ui/console/unit_board.h"

namespace halvex::console {
namespace {

// At the end the output still queued goes out as fast as its reader takes
// it; a reader that takes nothing for this long (a paused terminal, a pipe
// nobody reads) or has not taken it all after the limit loses the rest, and
// the program ends all the same: the runs and their logs are complete by then.
constexpr uint32_t kOutputPatienceMs = 5000;
constexpr uint32_t kOutputLimitMs = 60000;

// Ends the program before a run: the reason on stderr and, with --json, an
// "error" and an "end" event.
int Refuse(const Options& options, const Refusal& refusal) {
  std::cerr << "halvex-update: " << Displayable(refusal.reason) << "\n";
  if (options.json) std::cout << RefusalEvents(refusal.reason, refusal.code);
  return refusal.code;
}

OutputStyle ChooseStyle(const Options& options) {
  if (options.json) return OutputStyle::kJson;
  return PrepareTerminal() ? OutputStyle::kTerminal : OutputStyle::kPlain;
}

int Update(const Options& options) {
  std::vector<Unit> units;
  if (std::optional<Refusal> refusal = PrepareUnits(options, &units)) {
    return Refuse(options, *refusal);
  }
  const OutputStyle style = ChooseStyle(options);
  std::optional<UnitBoard> board;  // several units share one; a unit alone has none
  if (units.size() > 1) {
    std::vector<std::string> shown;
    for (const Unit& unit : units) shown.push_back(unit.shown);
    board.emplace(std::cout, shown, style == OutputStyle::kTerminal, TerminalColumns, TerminalRows);
  }
  ShowUnits(options, style, units, board ? &*board : nullptr);
  ServiceHistory history(options);
  RunUnits(options, units, board ? &*board : nullptr, history);

  // The first unit, in command-line order, that did not succeed gives the code.
  ExitCode code = kExitSuccess;
  for (const Unit& unit : units) {
    if (unit.code != kExitSuccess) {
      code = unit.code;
      break;
    }
  }
  if (board) {
    board->Close();
    PrintSummary(options, units, code);
  } else {
    PrintUnitSummary(options, units.front());
  }
  return code;
}

int Main(int argc, char** argv) {
  Options options;
  if (std::optional<int> code = ParseOptions(argc, argv, &options, std::cout, std::cerr)) {
    return *code;
  }
  if (options.list_ports) return ListPorts(options);
  return options.history ? ShowHistory(options) : Update(options);
}

}  // namespace
}  // namespace halvex::console

int main(int argc, char** argv) {
  using namespace halvex::console;
  LoadLibrariesFromSystemOnly();
  IgnoreClosedOutput();
  // Never destroyed: at the end its writer may still be held in a write to a
  // reader that has stopped reading, and the process ends around it.
  static OutputQueue* const output = new OutputQueue(WriteStandardStream);
  int code = 0;
  {
    OutputRedirect out_redirect(std::cout, *output, OutputStream::kOut);
    OutputRedirect err_redirect(std::cerr, *output, OutputStream::kErr);
    code = Main(argc, argv);
    output->Drain(halvex::SystemClock(), kOutputPatienceMs, kOutputLimitMs);
  }
  RunFinished();
  return code;
}
