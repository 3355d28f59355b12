#include "serial/controlling_terminals.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "serial/shared_scan.h"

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
  // Units opening their ports at once share the look through /proc.
  static SharedScan<std::unordered_set<dev_t>> terminals(ControllingTerminals);
  return terminals.Fresh().contains(info.st_rdev);
}

}  // namespace halvex
