// What the console needs of the system it runs on: the terminal and the
// interrupt keys, standard output and error. One implementation per platform
// (platform_posix.cpp, platform_win32.cpp), chosen by the build.
#pragma once

#include <cstddef>

#include "ui/console/output_queue.h"

namespace halvex::console {

// First thing in main: libraries loaded later come from the system directory
// only, never from the program's folder or the current directory, where
// someone may have planted one (Windows; nothing to do elsewhere).
void LoadLibrariesFromSystemOnly();

// First thing in main too: from now on a reader of standard output or error
// that goes away (a closed pipe) no longer ends the process; writing to it
// fails instead (Linux; a closed pipe never ends a process on Windows).
void IgnoreClosedOutput();

// The console's OutputQueue::Sink: writes to standard output or error,
// waiting as long as the reader makes it; 0 once the stream takes no more.
size_t WriteStandardStream(OutputStream stream, const char* data, size_t n);

// True when standard output is a terminal that can redraw lines in place
// (on Windows this turns on the console's escape-sequence processing).
bool PrepareTerminal();

// True when standard error is a terminal: with standard output one too, the
// user reads both on one screen.
bool StandardErrorIsTerminal();

// The width of the terminal on standard output in columns; 0 when unknown.
int TerminalColumns();
// Its height in rows; 0 when unknown.
int TerminalRows();

// From now on Ctrl-C (and Ctrl-Break on Windows) no longer ends the process:
// each press is only counted, for the front end to act on between the run's
// steps.
void CatchInterrupts();

// The presses counted since CatchInterrupts().
int Interrupts();

// True once, since CatchInterrupts(), the system has asked the program to
// end: SIGTERM or SIGHUP on Linux; on Windows the console window closed, a
// logoff or a shutdown. The run then stops as at a second Ctrl-C. On Windows
// the system ends the process once its handler returns, so the handler
// waits (as long as the system allows) until RunFinished().
bool EndRequested();

// The run has ended and its log is closed: a pending end request may let the
// process go.
void RunFinished();

}  // namespace halvex::console
