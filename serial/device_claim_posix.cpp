// A claim is a listening abstract Unix socket of its own, under a name no
// other process can take first (a random suffix after the device's number).
// A run closes its port and opens it again to change the line speed, and the
// console checks the port before the run opens it; the port must really close
// then (the unit and the adapter see the line exactly as the protocol has
// it), so the device's own locks end each time while the socket is held
// across. The system frees the name when the process ends, however it ends.
//
// Abstract names belong to nobody: any local user can bind one under the
// prefix. So a claim found is honoured only when its holder, as the kernel
// reports the socket's owner (SO_PEERCRED, SO_PEERGROUPS), could open the
// device for reading and writing by the device node's owner, group, mode and
// access list. A user who cannot open the device cannot keep it from anyone.
// Root is taken to open everything; a holder whose right comes from a
// capability alone is not honoured. A holder that cannot be asked (its socket
// not listening yet, or its queue full) is not honoured either; if both
// updaters are claiming at once, each finds the other and both are refused.
#include "serial/device_claim_posix.h"

#include <endian.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "serial/device_holders_posix.h"

namespace halvex {

class ClaimSocket {
 public:
  explicit ClaimSocket(int fd) : fd_(fd) {}
  ~ClaimSocket() { close(fd_); }
  ClaimSocket(const ClaimSocket&) = delete;
  ClaimSocket& operator=(const ClaimSocket&) = delete;

 private:
  int fd_;
};

namespace {

// Tries at binding a fresh name: another name is taken only after a clash,
// which 64 random bits make next to impossible.
constexpr int kBindAttempts = 4;

// /proc/net/unix's flag of a listening socket (__SO_ACCEPTCON).
constexpr unsigned long kListening = 0x10000;

socklen_t AbstractAddress(std::string_view name, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  size_t length = std::min(name.size(), sizeof address->sun_path - 1);
  std::memcpy(address->sun_path + 1, name.data(), length);  // sun_path[0] 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// A socket of this process that listens on a fresh name under `prefix`, or -1
// with errno's value in `error`.
int ListenOnFreshName(const std::string& prefix, std::string* name, int* error) {
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    std::array<char, 17> suffix{};
    std::snprintf(suffix.data(), suffix.size(), "%016llx", static_cast<unsigned long long>(random));
    *name = prefix + suffix.data();
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_un address;
    socklen_t length = AbstractAddress(*name, &address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        listen(fd, SOMAXCONN) == 0) {
      return fd;
    }
    int failure = errno;
    close(fd);
    errno = failure;
    if (failure != EADDRINUSE) break;
  }
  *error = errno;
  return -1;
}

// The names of the listening sockets under `prefix`, as /proc/net/unix lists
// them ("@" for the abstract namespace's leading zero byte).
std::vector<std::string> ListeningNames(const std::string& prefix) {
  std::vector<std::string> names;
  std::ifstream table("/proc/net/unix");
  std::string line;
  const std::string shown = "@" + prefix;
  while (std::getline(table, line)) {
    // "Num: RefCount Protocol Flags Type St Inode Path"
    unsigned long flags = 0;
    int path_at = -1;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %lx %*s %*s %*s %n", &flags, &path_at) < 1 ||
        path_at < 0 || (flags & kListening) == 0) {
      continue;
    }
    std::string_view path = std::string_view(line).substr(static_cast<size_t>(path_at));
    if (path.starts_with(shown)) names.emplace_back(path.substr(1));
  }
  return names;
}

struct Peer {
  pid_t pid;
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // supplementary
};

// Who listens on `name`, as the kernel recorded it when the socket began to
// listen; nullopt when nobody can be asked. A kernel without SO_PEERGROUPS
// (before 4.13) tells no supplementary groups.
std::optional<Peer> AskWhoListens(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address;
  socklen_t length = AbstractAddress(name, &address);
  std::optional<Peer> peer;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
    peer = Peer{credentials.pid, credentials.uid, credentials.gid, {}};
    std::vector<gid_t> groups(64);
    for (;;) {
      auto bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
      if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
        groups.resize(bytes / sizeof(gid_t));
        peer->groups = std::move(groups);
        break;
      }
      if (errno != ERANGE || bytes / sizeof(gid_t) <= groups.size()) break;
      groups.resize(bytes / sizeof(gid_t));
    }
  }
  close(fd);
  return peer;
}

// An entry of a POSIX access list as the system.posix_acl_access attribute
// stores it (little-endian): tag, permission bits, user or group id.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                   kAclMask = 0x10, kAclOther = 0x20;
constexpr uint16_t kReadWrite = 06;  // r 4, w 2

// The device node's access list; empty when it has none (its mode decides).
std::vector<AclEntry> ReadAcl(const std::string& path) {
  std::array<uint8_t, 4096> bytes{};
  ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  constexpr size_t kHeader = 4, kEntry = 8;
  if (size < static_cast<ssize_t>(kHeader) || (static_cast<size_t>(size) - kHeader) % kEntry != 0) {
    return {};
  }
  uint32_t version = 0;
  std::memcpy(&version, bytes.data(), sizeof version);
  if (le32toh(version) != kAclVersion) return {};
  std::vector<AclEntry> entries;
  for (size_t at = kHeader; at < static_cast<size_t>(size); at += kEntry) {
    AclEntry entry{};
    std::memcpy(&entry.tag, bytes.data() + at, 2);
    std::memcpy(&entry.perm, bytes.data() + at + 2, 2);
    std::memcpy(&entry.id, bytes.data() + at + 4, 4);
    entries.push_back({le16toh(entry.tag), le16toh(entry.perm), le32toh(entry.id)});
  }
  return entries;
}

bool InGroup(const Peer& peer, gid_t group) {
  return peer.gid == group ||
         std::find(peer.groups.begin(), peer.groups.end(), group) != peer.groups.end();
}

bool AllowsReadWrite(unsigned perm) {
  return (perm & kReadWrite) == kReadWrite;
}

// The kernel's check for opening the node for reading and writing, as the
// peer: the owner's bits for its owner, else a named user's entry, else the
// group entries that match (the first that grants decides, through the
// mask), else the others' bits.
bool CouldOpen(const Peer& peer, const struct stat& node, const std::string& path) {
  if (peer.uid == 0) return true;
  std::vector<AclEntry> acl = ReadAcl(path);
  if (acl.empty()) {
    if (peer.uid == node.st_uid) return AllowsReadWrite(node.st_mode >> 6);
    if (InGroup(peer, node.st_gid)) return AllowsReadWrite(node.st_mode >> 3);
    return AllowsReadWrite(node.st_mode);
  }
  uint16_t mask = 07;
  for (const AclEntry& entry : acl) {
    if (entry.tag == kAclMask) mask = entry.perm;
  }
  bool group_matched = false;
  for (const AclEntry& entry : acl) {
    switch (entry.tag) {
      case kAclUserObj:
        if (peer.uid == node.st_uid) return AllowsReadWrite(entry.perm);
        break;
      case kAclUser:
        if (peer.uid == entry.id) return AllowsReadWrite(entry.perm & mask);
        break;
      case kAclGroupObj:
      case kAclGroup:
        if (InGroup(peer, entry.tag == kAclGroupObj ? node.st_gid : entry.id)) {
          group_matched = true;
          if (AllowsReadWrite(entry.perm)) return AllowsReadWrite(entry.perm & mask);
        }
        break;
      case kAclOther:
        return !group_matched && AllowsReadWrite(entry.perm);
      default:
        break;
    }
  }
  return false;
}

}  // namespace

std::string ClaimNamePrefix(dev_t device) {
  return "halvex-updater/serial-port/" + std::to_string(major(device)) + ":" +
         std::to_string(minor(device)) + "/";
}

ClaimResult TakeClaim(const std::string& path, const struct stat& node) {
  static std::mutex mutex;
  static std::map<dev_t, std::weak_ptr<ClaimSocket>> held;
  std::lock_guard<std::mutex> lock(mutex);
  ClaimResult result;
  result.claim = held[node.st_rdev].lock();
  if (result.claim) return result;

  const std::string prefix = ClaimNamePrefix(node.st_rdev);
  std::string name;
  int fd = ListenOnFreshName(prefix, &name, &result.error);
  if (fd < 0) return result;
  // Listening before looking: of two updaters that claim at once, the one
  // that looks last finds the other.
  auto claim = std::make_shared<ClaimSocket>(fd);
  for (const std::string& other : ListeningNames(prefix)) {
    if (other == name) continue;
    std::optional<Peer> peer = AskWhoListens(other);
    if (peer && peer->pid != getpid() && CouldOpen(*peer, node, path)) {
      result.error = EBUSY;
      result.holder = DescribeProcess(peer->pid);
      return result;
    }
  }
  held[node.st_rdev] = claim;
  result.claim = std::move(claim);
  return result;
}

}  // namespace halvex
