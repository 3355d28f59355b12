// The exit codes as halvex-update's --json output carries them.
#pragma once

#include <string>
#include <string_view>

#include "ui/common/exit_codes.h"
#include "ui/console/json.h"

namespace halvex::console {

// Adds `code` to an --json event as "end" and "summary" carry it: its name
// as "outcome", then "exit_code".
void AddOutcome(Json& event, ExitCode code);

// With --json, all a program refused before any run prints: an "error"
// event with the reason, then the "end" event.
std::string RefusalEvents(std::string_view reason, ExitCode code);

}  // namespace halvex::console
