// halvex-update --list-ports: the serial ports present, USB adapters first
// and simulated units last, each one this user cannot open marked with the
// reason, for people or as --json "port" events.
#pragma once

#include "ui/console/options.h"

namespace halvex::console {

// Lists the ports on standard output; returns the exit code.
int ListPorts(const Options& options);

}  // namespace halvex::console
