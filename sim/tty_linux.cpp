#include "sim/tty_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace halvex::sim {

uint32_t TtySpeed(int fd) {
  termios2 tio{};
  return ioctl(fd, TCGETS2, &tio) == 0 ? tio.c_ospeed : 0;
}

bool SetTtyRaw(int fd, uint32_t baud) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETSW2, &tio) == 0;
}

}  // namespace halvex::sim
