#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/safe_file.h"

namespace halvex {
namespace {

constexpr mode_t kFileMode = 0644;
// A temporary name already taken (by chance, or planted) is passed over for
// another, this many times at most.
constexpr int kNameTries = 16;

constexpr char kSymbolicLink[] = "it is a symbolic link, which is never followed";
constexpr char kAnotherUsers[] =
    "it belongs to another user, and this folder lets only its owner replace it";
constexpr char kNotOurs[] = "it belongs to another user";

std::string Message(int error) {
  return std::generic_category().message(error);
}

// A descriptor closed when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Why what is at `name` in `folder` may not be replaced, looked at without
// following a link; "" for a regular file or nothing. Only an earlier file is
// ever replaced: a link, a FIFO or a directory there is somebody's on purpose.
std::string RefusalOf(int folder, const std::string& name) {
  struct stat there {};
  if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? "" : Message(errno);
  }
  if (S_ISLNK(there.st_mode)) return kSymbolicLink;
  if (!S_ISREG(there.st_mode)) return kNotARegularFile;
  return "";
}

// Why the new file could not take the place of `name` in `folder`.
std::string ReplaceFailure(int folder, const std::string& name, int error) {
  struct stat there {};
  switch (error) {
    case EPERM:
    case EACCES:
      // A sticky folder (such as /tmp) lets a file's owner alone replace it.
      if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          there.st_uid != geteuid()) {
        return kAnotherUsers;
      }
      break;
    case EISDIR:  // a directory came in its place meanwhile
    case ENOTEMPTY:
    case EEXIST:
      return kNotARegularFile;
    default:
      break;
  }
  return Message(error);
}

// Opens the folder of `path` into `folder`, puts the file's name in `name`
// and says why the file may not be made there; "" when it may.
std::string OpenPlace(const std::filesystem::path& path, ScopedFd& folder, std::string& name) {
  if (path.empty()) return Message(ENOENT);
  name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return kNotARegularFile;
  std::filesystem::path folder_path = path.parent_path();
  if (folder_path.empty()) folder_path = ".";
  folder.reset(open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Message(errno);
  return RefusalOf(folder.get(), name);
}

}  // namespace

// The file is made under a temporary name next to its own and renamed over
// it, rather than the name unlinked and made again: the rename puts a whole
// new file in place in one step, so nothing can come under the name in
// between, and any failure leaves an earlier file as it was. Every step is
// taken relative to the folder, held open, so that the file is made and
// renamed in the same folder whatever happens to the folder's path meanwhile,
// and a folder deeper than any path buffer serves as well.
std::FILE* OpenForWriting(const std::filesystem::path& path, std::string* why) {
  ScopedFd folder(-1);
  std::string name;
  if (std::string refusal = OpenPlace(path, folder, name); !refusal.empty()) {
    *why = refusal;
    return nullptr;
  }

  // O_EXCL with O_NOFOLLOW: a file made here and now, never anything already
  // under the temporary name (a link planted there is not followed).
  std::string temporary;
  int fd = -1;
  int error = 0;
  for (int tries = 0; fd < 0 && tries < kNameTries; ++tries) {
    temporary = TemporaryFileName();
    fd = openat(folder.get(), temporary.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kFileMode);
    error = errno;
    if (fd < 0 && error != EEXIST) break;
  }
  if (fd < 0) {
    *why = Message(error);
    return nullptr;
  }

  std::string failure;
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    failure = Message(errno);
    close(fd);
  } else if (fchmod(fd, kFileMode) != 0) {  // the umask took bits from it
    failure = Message(errno);
  } else if (renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    failure = ReplaceFailure(folder.get(), name, errno);
  } else {
    return file;
  }
  if (file != nullptr) std::fclose(file);
  unlinkat(folder.get(), temporary.c_str(), 0);
  *why = failure;
  return nullptr;
}

// O_NOFOLLOW refuses a link that came under the name after the look at it;
// fstat sees what was opened, whatever came meanwhile.
std::string AppendLine(const std::filesystem::path& path, std::string_view line) {
  ScopedFd folder(-1);
  std::string name;
  if (std::string refusal = OpenPlace(path, folder, name); !refusal.empty()) return refusal;
  ScopedFd file(openat(folder.get(), name.c_str(),
                       O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                       kFileMode));
  if (file.get() < 0) return errno == ELOOP ? kSymbolicLink : Message(errno);
  struct stat opened {};
  if (fstat(file.get(), &opened) != 0) return Message(errno);
  if (!S_ISREG(opened.st_mode)) return kNotARegularFile;
  if (opened.st_uid != geteuid()) return kNotOurs;

  std::string text;
  char last = '\n';
  if (opened.st_size > 0 && pread(file.get(), &last, 1, opened.st_size - 1) != 1) {
    return Message(errno);
  }
  if (last != '\n') text = "\n";
  text += line;
  const ssize_t written = write(file.get(), text.data(), text.size());
  if (written < 0) return Message(errno);
  if (static_cast<size_t>(written) != text.size()) {
    return "only " + std::to_string(written) + " of " + std::to_string(text.size()) +
           " bytes could be written";
  }
  return "";
}

std::string RefusalAt(const std::filesystem::path& path) {
  ScopedFd folder(-1);
  std::string name;
  return OpenPlace(path, folder, name);
}

}  // namespace halvex
