// How text from outside (a unit's reply, a command line, a device's name)
// is shown and logged: never as control bytes a terminal would act on.
#pragma once

#include <string>
#include <string_view>

namespace halvex {

// `text` with newlines and tabs kept and every other byte outside printable
// ASCII written as \xNN, so that nothing a unit says, a command line holds or
// a device calls itself reaches a terminal or a log as a control sequence.
// Plain text comes back unchanged.
std::string Displayable(std::string_view text);

}  // namespace halvex
