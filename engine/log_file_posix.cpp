#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/log_file.h"

namespace halvex {
namespace {

constexpr mode_t kFileMode = 0644;

std::string OpenFailure(int error) {
  switch (error) {
    case ELOOP:
      return "it is a symbolic link, which is never followed";
    case EISDIR:
    case ENXIO:  // a FIFO without a reader
      return "it is not a regular file";
    default:
      return std::generic_category().message(error);
  }
}

}  // namespace

std::FILE* OpenForWriting(const std::filesystem::path& path, std::string* why) {
  // Not truncated by the open: only once it is known to be a regular file of
  // its own. O_NONBLOCK keeps a FIFO from waiting for a reader.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                kFileMode);
  if (fd < 0) {
    *why = OpenFailure(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *why = "it is not a regular file";
  } else if (info.st_nlink != 1) {
    *why = "it has other names (hard links), which could be another file's";
  } else if (ftruncate(fd, 0) != 0) {
    *why = OpenFailure(errno);
  } else {
    // The umask may have taken bits from a file just made; a file another
    // user owns keeps its mode.
    if (info.st_uid == geteuid()) fchmod(fd, kFileMode);
    if (std::FILE* file = fdopen(fd, "w")) return file;
    *why = OpenFailure(errno);
  }
  close(fd);
  return nullptr;
}

}  // namespace halvex
