// The Linux device layer and the other processes on the machine: a port
// another program holds open, with or without a lock, is refused naming that
// program and keeps its settings; a claim between updaters is honoured only
// when its holder could open the device itself. On real pseudo-terminals,
// with the other programs as forked processes.
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/device_claim_posix.h"
#include "serial/device_holders_posix.h"
#include "serial/serial_port.h"
#include "serial/virtual_clock.h"
#include "tests/common/pty.h"

namespace halvex {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kMaxInheritedFd = 1024;
constexpr gid_t kNoGroup = 65534;

constexpr char kModemManagerHint[] =
    "; ModemManager opens new serial ports to look for a modem: try again in a few seconds, or "
    "stop it (sudo systemctl stop ModemManager)";

// A pty whose master plays the unit; the test holds the slave open too, to
// read its flags (this process is never counted as a holder).
class Line {
 public:
  const std::string& path() const { return pty_.path(); }
  dev_t device() const {
    struct stat info {};
    EXPECT_EQ(stat(path().c_str(), &info), 0);
    return info.st_rdev;
  }
  termios2 Settings() const {
    termios2 tio{};
    EXPECT_EQ(ioctl(pty_.slave(), TCGETS2, &tio), 0);
    return tio;
  }
  void Set(const termios2& tio) const { ASSERT_EQ(ioctl(pty_.slave(), TCSETS2, &tio), 0); }
  bool Exclusive() const {
    int exclusive = 0;
    EXPECT_EQ(ioctl(pty_.slave(), TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
  }
  // The bytes sent to the line so far.
  std::string Received() const { return pty_.Received(); }

 private:
  testing::Pty pty_{testing::Pty::kHeldOpen};
};

// Settings no updater would leave: a terminal's, echo on.
termios2 Cooked(termios2 tio) {
  tio.c_iflag = ICRNL | IXON;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  tio.c_cflag = CS8 | CREAD | HUPCL | BOTHER;
  tio.c_ispeed = tio.c_ospeed = 4800;
  return tio;
}

::testing::AssertionResult SameSettings(const termios2& a, const termios2& b) {
  if (a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
      a.c_lflag == b.c_lflag && a.c_ispeed == b.c_ispeed && a.c_ospeed == b.c_ospeed &&
      std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "lflag " << std::oct << a.c_lflag << " not " << b.c_lflag
                                       << ", iflag " << a.c_iflag << " not " << b.c_iflag;
}

// A forked process that does `act` (0 when it succeeded, else the number of
// the step that failed) and keeps whatever it then holds until this object
// ends.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<int()>& act) {
    int ready[2], done[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Other such processes hold the write ends of each other's pipes: a
      // byte, not the end of the pipe, lets go of one.
      // Nor does it keep what the test has open (the line's slave above all).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (int fd = 3; fd < kMaxInheritedFd; ++fd) {
        if (fd != ready[1] && fd != done[0]) close(fd);
      }
      char result = static_cast<char>(act());
      if (write(ready[1], &result, 1) != 1) _exit(101);
      if (read(done[0], &result, 1) < 0) _exit(102);  // until the test lets go
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char result = -1;
    EXPECT_EQ(read(ready[0], &result, 1), 1);
    EXPECT_EQ(result, 0) << "the other process failed at its step " << static_cast<int>(result);
    close(ready[0]);
  }
  ~OtherProcess() {
    if (done_ >= 0) {
      EXPECT_EQ(write(done_, "", 1), 1);
      close(done_);
    }
    if (pid_ <= 0) return;
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string Named(const std::string& name) const {
    return name + " (pid " + std::to_string(pid_) + ")";
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
};

// What a terminal program does: opens the port, with or without locks. The
// descriptor stays open until the process ends.
int HoldOpen(const std::string& path, const char* name, bool lock) {
  if (prctl(PR_SET_NAME, name) != 0) return 1;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 2;
  if (lock && (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)) return 3;
  return 0;
}

struct HolderCase {
  const char* what;
  std::vector<const char*> names;  // one process each
  bool lock = false;               // the flock and TIOCEXCL a careful program takes
  bool other_name = false;         // opened through a name of its own (root)
};

// Nothing is sent to a port another program holds, locked or not; the
// refusal names the holders and leaves the port as they had it.
TEST(PortHolders, AProgramThatHoldsThePortIsNamedAndTheLineLeftAsItWas) {
  const std::vector<HolderCase> cases = {
      {"a terminal program without a lock", {"minicom"}},
      {"a terminal program with its locks", {"picocom"}, true},
      {"ModemManager probing the port", {"ModemManager"}},
      {"two programs", {"minicom", "screen"}},
      {"through another name of the device", {"cu"}, false, true},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_name && geteuid() != 0) {
      GTEST_LOG_(INFO) << "skipped without root (a bind mount): " << c.what;
      continue;
    }
    Line line;
    termios2 before = Cooked(line.Settings());
    line.Set(before);
    before = line.Settings();  // as the kernel keeps them

    std::string other_path =
        (std::filesystem::temp_directory_path() / ("halvex-holder-" + std::to_string(getpid())))
            .string();
    std::vector<std::unique_ptr<OtherProcess>> holders;
    std::string named;
    for (const char* name : c.names) {
      holders.push_back(std::make_unique<OtherProcess>([&] {
        if (!c.other_name) return HoldOpen(line.path(), name, c.lock);
        // A bind mount of the pty under another name, in a mount namespace
        // of its own that ends with the process.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
          return 10;
        }
        int node = open(other_path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (node < 0 ||
            mount(line.path().c_str(), other_path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return 11;
        }
        close(node);
        return HoldOpen(other_path, name, c.lock);
      }));
      named += (named.empty() ? "" : ", ") + holders.back()->Named(name);
    }

    VirtualClock clock;
    CSerialPort port(clock, PlatformDevices());
    EXPECT_EQ(port.Open(line.path().c_str(), 9600, 0), kOpenDeviceFailed);
    EXPECT_FALSE(port.IsOpen());
    std::string hint = std::string(c.names[0]) == "ModemManager" ? kModemManagerHint : "";
    EXPECT_EQ(port.open_failure(), "in use by another program: " + named + hint);
    EXPECT_TRUE(SameSettings(line.Settings(), before));
    EXPECT_EQ(line.Exclusive(), c.lock) << "a holder's own TIOCEXCL stays, and only that";
    EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>("X"), 1), 0u);
    EXPECT_EQ(line.Received(), "");

    holders.clear();
    EXPECT_EQ(port.Open(line.path().c_str(), 9600, 0), kOpenOk) << port.open_failure();
    if (c.other_name) std::filesystem::remove(other_path);
  }
}

// A normal user cannot look into other users' processes: ModemManager, which
// runs as root, is then only a guess, made when it runs.
TEST(PortHolders, AHolderThisUserCannotSeeIsSaidSoWithTheGuessAtModemManager) {
  const std::string unseen =
      "in use by another program (another user's, whose programs this user cannot see)";
  DeviceHolders hidden;
  hidden.some_unseen = true;
  EXPECT_EQ(InUseReason(hidden), unseen);
  {
    OtherProcess modem_manager([] { return prctl(PR_SET_NAME, "ModemManager"); });
    EXPECT_EQ(InUseReason(hidden), unseen + kModemManagerHint);
  }
  // Nor is another user guessed at when this process holds the device itself.
  hidden.held_here = true;
  EXPECT_EQ(InUseReason(hidden), "in use by another program");
}

// What another updater does: claims the port, under its own name.
int ClaimAsUpdater(const std::string& path) {
  if (prctl(PR_SET_NAME, "halvex-update") != 0) return 1;
  std::string reason;
  static std::unique_ptr<DeviceClaim> claim;
  claim = PlatformDevices().Claim(path, &reason);
  return claim ? 0 : 2;
}

TEST(PortClaims, AnotherUpdatersClaimKeepsThePortWhileItIsClosed) {
  Line line;
  OtherProcess updater([&] { return ClaimAsUpdater(line.path()); });
  const std::string refused = "in use by another program: " + updater.Named("halvex-update");
  VirtualClock clock;
  CSerialPort port(clock, PlatformDevices());
  EXPECT_EQ(port.Open(line.path().c_str(), 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(), refused);
  std::string reason;
  EXPECT_EQ(PlatformDevices().Claim(line.path(), &reason), nullptr);
  EXPECT_EQ(reason, refused);
  EXPECT_EQ(line.Received(), "");
}

// What anyone can do: listen on names under the claims' prefix, the old
// fixed name among them. Each such socket is kept until the process ends.
int ListenAsImpostor(dev_t device, uid_t uid, gid_t gid) {
  if (prctl(PR_SET_NAME, "impostor") != 0) return 1;
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 2;
  std::string prefix = ClaimNamePrefix(device);
  for (const std::string& name :
       {prefix + "0123456789abcdef", prefix, prefix.substr(0, prefix.size() - 1)}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
      return 3;
    }
  }
  return 0;
}

// A user who cannot open the port cannot keep it from anyone.
TEST(PortClaims, AClaimByAUserWhoCannotOpenThePortIsNotHonoured) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
  Line line;  // root's, 0620: nobody may not open it
  OtherProcess impostor([&] { return ListenAsImpostor(line.device(), kNobody, kNoGroup); });
  std::string reason;
  std::unique_ptr<DeviceClaim> claim = PlatformDevices().Claim(line.path(), &reason);
  EXPECT_NE(claim, nullptr) << reason;
  VirtualClock clock;
  CSerialPort port(clock, PlatformDevices());
  EXPECT_EQ(port.Open(line.path().c_str(), 9600, 0), kOpenOk) << port.open_failure();
  EXPECT_EQ(port.PutByte('e'), 1u);
  EXPECT_EQ(line.Received(), "e");
}

struct AccessCase {
  const char* what;
  mode_t mode;
  std::vector<std::array<uint32_t, 3>> acl;  // tag, permissions, id; none: the mode alone
  bool honoured;
};

// The POSIX access list of `acl` as the system.posix_acl_access attribute
// holds it.
std::string AclAttribute(const std::vector<std::array<uint32_t, 3>>& acl) {
  std::string bytes;
  auto put = [&](uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);  // version
  for (const auto& [tag, perm, id] : acl) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return bytes;
}

// Whether a holder could open the device is the kernel's rule: the mode's
// owner, group and other bits, or an access list with its mask.
TEST(PortClaims, WhetherTheHolderCouldOpenTheDeviceFollowsItsModeAndAccessList) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to make a device node and listen as another user";
  constexpr uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                     kOther = 0x20, kNone = 0xffffffff;
  constexpr uint32_t kRw = 6, kR = 4, kNo = 0;
  const std::vector<AccessCase> cases = {
      {"others may read and write", 0606, {}, true},
      {"only root may", 0600, {}, false},
      {"its group may, and it is in it", 0660, {}, true},
      {"named in the list",
       0600,
       {{kUserObj, kRw, kNone},
        {kUser, kRw, kNobody},
        {kGroupObj, kNo, kNone},
        {kMask, kRw, kNone},
        {kOther, kNo, kNone}},
       true},
      {"named in the list, but the mask allows reading only",
       0600,
       {{kUserObj, kRw, kNone},
        {kUser, kRw, kNobody},
        {kGroupObj, kNo, kNone},
        {kMask, kR, kNone},
        {kOther, kNo, kNone}},
       false},
      {"its group named in the list",
       0600,
       {{kUserObj, kRw, kNone},
        {kGroupObj, kNo, kNone},
        {kGroup, kRw, kNoGroup},
        {kMask, kRw, kNone},
        {kOther, kNo, kNone}},
       true},
      {"its group named without writing, others may: a matching group decides",
       0600,
       {{kUserObj, kRw, kNone},
        {kGroupObj, kNo, kNone},
        {kGroup, kR, kNoGroup},
        {kMask, kRw, kNone},
        {kOther, kRw, kNone}},
       false},
  };
  // A node of the pty's device owned by root and the group nogroup, for
  // the group cases.
  Line line;
  std::filesystem::path node =
      std::filesystem::temp_directory_path() / ("halvex-node-" + std::to_string(getpid()));
  ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, line.device()), 0);
  OtherProcess impostor([&] { return ListenAsImpostor(line.device(), kNobody, kNoGroup); });
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chown(node.c_str(), 0, c.mode == 0660 ? kNoGroup : 0), 0);
    ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
    removexattr(node.c_str(), "system.posix_acl_access");
    if (!c.acl.empty()) {
      std::string acl = AclAttribute(c.acl);
      ASSERT_EQ(setxattr(node.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
          << std::strerror(errno);
    }
    std::string reason;
    std::unique_ptr<DeviceClaim> claim = PlatformDevices().Claim(node.string(), &reason);
    if (c.honoured) {
      EXPECT_EQ(claim, nullptr);
      EXPECT_EQ(reason, "in use by another program: " + impostor.Named("impostor"));
    } else {
      EXPECT_NE(claim, nullptr) << reason;
    }
  }
  std::filesystem::remove(node);
}

}  // namespace
}  // namespace halvex
