// halvex-sim's help as a person reads it: each option's value named as a
// word (HEX, N, {blank,old,current,other}) rather than the parser's types,
// the program's own name in its usage line, and every paragraph and option
// text wrapped to the terminal.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

namespace halvex::sim {

// The help's formatter for a terminal `columns` wide (80 when 0 or less).
std::shared_ptr<CLI::Formatter> HelpFormatter(int columns);

// The width of the terminal on standard output; 0 when it is none.
int TerminalColumns();

}  // namespace halvex::sim
