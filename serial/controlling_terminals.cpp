#include "serial/controlling_terminals.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace halvex {

bool IsSessionTerminal(int fd) {
  pid_t session = 0;
  if (ioctl(fd, TIOCGSID, &session) == 0) return true;  // answered for our own terminal only
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  unsigned major_number = major(info.st_rdev), minor_number = minor(info.st_rdev);
  // /dev/tty and /dev/console (5, 0 and 1); /dev/tty0 to /dev/tty63, the
  // virtual consoles (4, 0 to 63).
  if ((major_number == 5 && minor_number <= 1) || (major_number == 4 && minor_number < 64)) {
    return true;
  }
  return ControllingTerminals().contains(info.st_rdev);
}

}  // namespace halvex
