// What the console needs of the system it runs on: the terminal and the
// interrupt keys. One implementation per platform (platform_posix.cpp,
// platform_win32.cpp), chosen by the build.
#pragma once

namespace halvex::console {

// First thing in main: libraries loaded later come from the system directory
// only, never from the program's folder or the current directory, where
// someone may have planted one (Windows; nothing to do elsewhere).
void LoadLibrariesFromSystemOnly();

// True when standard output is a terminal that can redraw lines in place
// (on Windows this turns on the console's escape-sequence processing).
bool PrepareTerminal();

// The width of the terminal on standard output in columns; 0 when unknown.
int TerminalColumns();

// From now on Ctrl-C (and Ctrl-Break on Windows) no longer ends the process:
// each press is only counted, for the front end to act on between the run's
// steps. On Linux a reader that goes away (a closed pipe) no longer ends the
// process either: a run must never stop in the middle of a block.
void CatchInterrupts();

// The presses counted since CatchInterrupts().
int Interrupts();

}  // namespace halvex::console
