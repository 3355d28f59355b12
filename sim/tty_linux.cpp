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

SavedTtySettings::SavedTtySettings(int fd) : fd_(fd), settings_(std::make_unique<termios2>()) {
  if (ioctl(fd_, TCGETS2, settings_.get()) != 0) settings_.reset();
}

// At once: the serving has ended, and a wait for pending output to go out
// could last forever on a line that does not take it.
SavedTtySettings::~SavedTtySettings() {
  if (settings_) ioctl(fd_, TCSETS2, settings_.get());
}

}  // namespace halvex::sim
