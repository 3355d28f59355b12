#include "tests/field/field_run.h"

#include "engine/run_identify.h"
#include "ui/console/exit_codes.h"

namespace halvex::field {

Method MethodOf(const trace::Header& header) {
  return header.method == "force" ? kMethodForce : kMethodAuto;
}

std::string RunAsTraced(const trace::Header& header, const char* port, uint32_t speed,
                        const RunSurroundings& surroundings, FieldHost& host) {
  RunOutcome outcome = header.run == "identify"
                           ? RunIdentify(host, port, speed, surroundings).outcome
                           : RunUpdate(host, port, speed, surroundings);
  return console::ExitName(console::ExitCodeFor(outcome));
}

}  // namespace halvex::field
