/*
 * Runs the engine as a trace's header says and names how the run ended. MethodOf maps the header's
 * method to the host's. RunAsTraced picks verify, identify or update by the header's run, then
 * names the exit code of the result.
 */
#include "tests/field/field_run.h"

#include "engine/run_identify.h"
#include "engine/run_verify.h"
#include "ui/common/exit_codes.h"
#include "ui/console/verify_report.h"

namespace halvex::field {

Method MethodOf(const trace::Header& header) {
  return header.method == "force" ? kMethodForce : kMethodAuto;
}

std::string RunAsTraced(const trace::Header& header, const char* port, uint32_t speed,
                        const RunSurroundings& surroundings, FieldHost& host) {
  if (header.run == "verify") {
    // How the images compared decides its outcome, as in halvex-update.
    return ExitName(console::CheckExitCode(RunVerify(host, port, speed, surroundings)));
  }
  // Any other run name, an empty one too, is an update.
  RunOutcome outcome = header.run == "identify"
                           ? RunIdentify(host, port, speed, surroundings).outcome
                           : RunUpdate(host, port, speed, surroundings);
  return ExitName(ExitCodeFor(outcome));
}

}  // namespace halvex::field
