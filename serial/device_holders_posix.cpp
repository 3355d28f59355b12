#include "serial/device_holders_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/shared_scan.h"

namespace halvex {
namespace {

// The name ModemManager's process goes by. It opens every new serial port
// for a few seconds to look for a modem, and runs as root.
constexpr std::string_view kModemManager = "ModemManager";

constexpr char kModemManagerHint[] =
    "; ModemManager opens new serial ports to look for a modem: try again in a few seconds, or "
    "stop it (sudo systemctl stop ModemManager)";

std::optional<pid_t> ParsePid(std::string_view text) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A directory listing that closes itself.
class Directory {
 public:
  // Takes the descriptor of an open directory; `dir()` is null when that failed.
  explicit Directory(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr) {
    if (fd >= 0 && !dir_) close(fd);
  }
  ~Directory() {
    if (dir_) closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  DIR* dir() const { return dir_; }
  int fd() const { return dirfd(dir_); }

 private:
  DIR* dir_;
};

// The character devices among the open files listed in a process's fd
// directory, with their descriptors. The stat follows each descriptor to its
// file without asking that file's filesystem (a hung network or FUSE mount
// must not stall the open).
std::vector<std::pair<int, dev_t>> CharacterDevices(const Directory& fds) {
  std::vector<std::pair<int, dev_t>> devices;
  while (dirent* entry = readdir(fds.dir())) {
    if (entry->d_name[0] == '.') continue;
    struct statx info {};
    if (statx(fds.fd(), entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE, &info) == 0 &&
        S_ISCHR(info.stx_mode)) {
      devices.emplace_back(std::atoi(entry->d_name),
                           makedev(info.stx_rdev_major, info.stx_rdev_minor));
    }
  }
  return devices;
}

// Every process's open character devices, as one look through /proc found them.
struct OpenDevices {
  struct Process {
    pid_t pid;
    std::vector<std::pair<int, dev_t>> devices;  // descriptor, device
  };
  std::vector<Process> processes;
  bool some_unseen = false;  // processes this user may not look into
};

OpenDevices ScanOpenDevices() {
  OpenDevices open_devices;
  Directory processes(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processes.dir()) {
    open_devices.some_unseen = true;
    return open_devices;
  }
  while (dirent* entry = readdir(processes.dir())) {
    std::optional<pid_t> pid = ParsePid(entry->d_name);
    if (!pid) continue;
    std::string fd_dir = std::string(entry->d_name) + "/fd";
    Directory fds(openat(processes.fd(), fd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds.dir()) {
      // Another user's process (or a program that made itself unreadable);
      // a process that ended meanwhile (ENOENT) held nothing.
      if (errno == EACCES || errno == EPERM) open_devices.some_unseen = true;
      continue;
    }
    open_devices.processes.push_back({*pid, CharacterDevices(fds)});
  }
  return open_devices;
}

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Whether a ModemManager process runs: its name is public even where its
// open files are not.
bool ModemManagerRuns() {
  Directory processes(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processes.dir()) return false;
  while (dirent* entry = readdir(processes.dir())) {
    std::optional<pid_t> pid = ParsePid(entry->d_name);
    if (pid && ProcessName(*pid) == kModemManager) return true;
  }
  return false;
}

}  // namespace

DeviceHolders FindDeviceHolders(dev_t device, int own_fd) {
  // Units opening their ports at once share the look through /proc.
  static SharedScan<OpenDevices> scan(ScanOpenDevices);
  const OpenDevices open_devices = scan.Fresh();
  const pid_t self = getpid();
  DeviceHolders holders;
  holders.some_unseen = open_devices.some_unseen;
  std::vector<pid_t> found;
  for (const OpenDevices::Process& process : open_devices.processes) {
    const bool holds = std::any_of(
        process.devices.begin(), process.devices.end(), [&](const std::pair<int, dev_t>& d) {
          return d.second == device && !(process.pid == self && d.first == own_fd);
        });
    if (!holds) continue;
    if (process.pid == self) {
      holders.held_here = true;
    } else {
      found.push_back(process.pid);
    }
  }
  std::sort(found.begin(), found.end());
  for (pid_t pid : found) holders.seen.push_back(DescribeProcess(pid));
  return holders;
}

std::string DescribeProcess(pid_t pid) {
  std::string name = ProcessName(pid);
  std::string number = "pid " + std::to_string(pid);
  return name.empty() ? number : name + " (" + number + ")";
}

std::string InUseReason(const DeviceHolders& holders) {
  std::string reason = "in use by another program";
  bool modem_manager = false;
  if (!holders.seen.empty()) {
    reason += ": ";
    for (size_t i = 0; i < holders.seen.size(); ++i) {
      if (i > 0) reason += ", ";
      reason += holders.seen[i];
      modem_manager =
          modem_manager || holders.seen[i].starts_with(std::string(kModemManager) + " (");
    }
  } else if (holders.some_unseen && !holders.held_here) {
    reason += " (another user's, whose programs this user cannot see)";
    modem_manager = ModemManagerRuns();
  }
  return modem_manager ? reason + kModemManagerHint : reason;
}

}  // namespace halvex
