// Which terminals are sessions' terminals, for the Linux device layer, the
// port list (port_list_posix.cpp) and the simulator's --tty: a terminal a
// session reads its commands from is nobody's serial line.
#pragma once

#include <sys/types.h>

#include <unordered_set>

namespace halvex {

// What a program that is asked to take such a terminal as its line says.
inline constexpr char kSessionTerminalReason[] =
    "it is the terminal of a login session or of the console, not a serial line";

// The device numbers of every process's controlling terminal, as far as
// /proc shows this user the processes. Reads /proc; a few milliseconds.
std::unordered_set<dev_t> ControllingTerminals();

// Whether the open tty `fd` is a terminal a session reads its commands from
// (this process's own, /dev/tty, another login's pty or serial console) or
// the console itself: writing a protocol there and leaving it raw would wreck
// that session. Looks, changes nothing; may read /proc.
bool IsSessionTerminal(int fd);

}  // namespace halvex
