// The termios2 calls of the pty server, kept in one file because
// <asm/termbits.h> (any line speed, 14400 included) clashes with <termios.h>.
#pragma once

#include <cstdint>

namespace halvex::sim {

// The line speed a tty's settings hold, 0 when they cannot be read. On a pty
// master these are its slave's settings: the speed the updater chose.
uint32_t TtySpeed(int fd);

// Makes the tty raw (8 data bits, no parity, one stop bit, no flow control,
// no echo) at `baud`, once its pending output has gone out. False on failure.
bool SetTtyRaw(int fd, uint32_t baud);

}  // namespace halvex::sim
