/*
 * Builds the --json pieces that report an exit code: the outcome fields an event carries, and the
 * error-then-end lines printed when a program refuses before any run.
 */
#include "ui/console/exit_codes.h"

namespace halvex::console {

void AddOutcome(Json& event, ExitCode code) {
  event["outcome"] = ExitName(code);
  event["exit_code"] = static_cast<int>(code);
}

std::string RefusalEvents(std::string_view reason, ExitCode code) {
  Json error = JsonEvent("error");
  error["text"] = JsonText(reason);
  Json end = JsonEvent("end");
  AddOutcome(end, code);
  return JsonLine(error) + JsonLine(end);
}

}  // namespace halvex::console
