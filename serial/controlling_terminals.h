// Which terminals are sessions' controlling terminals, for the Linux device
// layer and port list (port_list_posix.cpp).
#pragma once

#include <sys/types.h>

#include <unordered_set>

namespace halvex {

// The device numbers of every process's controlling terminal, as far as
// /proc shows this user the processes. Reads /proc; a few milliseconds.
std::unordered_set<dev_t> ControllingTerminals();

}  // namespace halvex
