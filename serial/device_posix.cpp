// The Linux communications device: a tty opened exclusively and non-blocking,
// set raw through termios2 (any line speed, 14400 included), with reads and
// writes bounded by poll() against the time-outs CSerialPort sets, and given
// back with the settings it had. A session's terminal is never taken, and a
// claim keeps the device from other updaters while a run has it closed.
//
// <asm/termbits.h> brings termios2 and BOTHER; <termios.h> defines a clashing
// struct termios and must stay out of this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "serial/controlling_terminals.h"
#include "serial/serial_device.h"

namespace halvex {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The device's time-outs run on real time, never on the updater's clock: they
// bound what the hardware does, and a virtual clock would never reach them.
SteadyClock::time_point DeadlineAfter(uint32_t per_byte_ms, uint32_t constant_ms, uint32_t n) {
  return SteadyClock::now() + std::chrono::milliseconds(uint64_t{per_byte_ms} * n + constant_ms);
}

// Milliseconds left, rounded up so that no wait ends early; 0 once past.
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The errors of a device that is gone: a USB adapter unplugged, a pty whose
// other side closed. The kernel hangs such a tty up, and from then on its
// reads, writes and queries fail with EIO; ENXIO and ENODEV come from
// drivers whose hardware vanished.
bool GoneError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

enum class Readiness { kReady, kTimedOut, kGone };

// Waits until `fd` is ready for `events`: kTimedOut at the deadline (or when
// poll itself fails), kGone when the device hung up or failed.
Readiness WaitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    int left = MsLeft(deadline);
    if (left == 0) return Readiness::kTimedOut;
    pollfd ready{fd, events, 0};
    int result = poll(&ready, 1, left);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return Readiness::kTimedOut;
    if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Readiness::kGone;
    return (ready.revents & events) != 0 ? Readiness::kReady : Readiness::kTimedOut;
  }
}

// Moves up to n bytes with `step` (one read or write on the non-blocking fd,
// given the count done so far), waiting for `events` while the device has no
// data or no room. Returns the count moved by the deadline, or until the
// device turned out gone, which sets `gone`. A read that gives 0 is a
// hang-up: with VMIN 1 an empty queue gives EAGAIN instead.
template <typename Step>
uint32_t TransferUntil(int fd, short events, uint32_t n, SteadyClock::time_point deadline,
                       bool* gone, Step step) {
  uint32_t done = 0;
  while (done < n) {
    ssize_t moved = step(done);
    if (moved > 0) {
      done += static_cast<uint32_t>(moved);
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    if (moved == 0 || GoneError(errno)) {
      *gone = true;
      break;
    }
    if (errno != EAGAIN) break;
    Readiness readiness = WaitFor(fd, events, deadline);
    if (readiness == Readiness::kGone) *gone = true;
    if (readiness != Readiness::kReady) break;
  }
  return done;
}

// While a write waits for the output queue to empty, it sleeps for as long
// as the queued bytes take on the line, and at least this long.
constexpr auto kDrainCheckInterval = std::chrono::milliseconds(1);

// The claim on a device: an abstract Unix socket named after the device's
// number, which one process at a time can bind. A run closes its port and
// opens it again to change the line speed, and the console checks the port
// before the run opens it; the port must really close then (the unit and the
// adapter see the line exactly as the protocol has it), so the device's own
// flock ends each time. The socket is held across, and the system frees its
// name when the process ends, however it ends. Every open of a device takes
// its claim first, so an updater that finds it taken is turned away.
class ClaimSocket {
 public:
  explicit ClaimSocket(int fd) : fd_(fd) {}
  ~ClaimSocket() { close(fd_); }
  ClaimSocket(const ClaimSocket&) = delete;
  ClaimSocket& operator=(const ClaimSocket&) = delete;

 private:
  int fd_;
};

// This process's claims, by device: shared by its opens and its holders, so
// that the process never turns itself away.
std::shared_ptr<ClaimSocket> TakeClaim(dev_t device, int* error) {
  static std::mutex mutex;
  static std::map<dev_t, std::weak_ptr<ClaimSocket>> held;
  std::lock_guard<std::mutex> lock(mutex);
  if (std::shared_ptr<ClaimSocket> claim = held[device].lock()) return claim;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "halvex-updater/serial-port/" + std::to_string(major(device)) + ":" +
                     std::to_string(minor(device));
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] 0: abstract
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    *error = errno == EADDRINUSE ? EBUSY : errno;
    if (fd >= 0) close(fd);
    return nullptr;
  }
  auto claim = std::make_shared<ClaimSocket>(fd);
  held[device] = claim;
  return claim;
}

// The claim on the device at `path`; none is needed for what is no character
// device (the open refuses it).
std::shared_ptr<ClaimSocket> ClaimPath(const std::string& path, bool* refused, int* error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    *error = errno;
    *refused = true;
    return nullptr;
  }
  if (!S_ISCHR(info.st_mode)) return nullptr;
  std::shared_ptr<ClaimSocket> claim = TakeClaim(info.st_rdev, error);
  *refused = claim == nullptr;
  return claim;
}

class PosixClaim final : public DeviceClaim {
 public:
  explicit PosixClaim(std::shared_ptr<ClaimSocket> socket) : socket_(std::move(socket)) {}

 private:
  std::shared_ptr<ClaimSocket> socket_;
};

class PosixDevice final : public SerialDevice {
 public:
  // Takes an open fd that holds the device's flock and has TIOCEXCL set,
  // the device's settings before it was opened, and its claim.
  PosixDevice(int fd, const termios2& original, std::shared_ptr<ClaimSocket> claim)
      : fd_(fd), original_(original), claim_(std::move(claim)) {}
  ~PosixDevice() override {
    // A terminal someone else set up gets its settings back; a plain serial
    // port, the settings its next user expects. Modem lines are not touched.
    ioctl(fd_, TCSETS2, &original_);
    ioctl(fd_, TIOCNXCL);  // the flag belongs to the tty and would outlive this fd
    flock(fd_, LOCK_UN);
    close(fd_);
  }
  PosixDevice(const PosixDevice&) = delete;
  PosixDevice& operator=(const PosixDevice&) = delete;

  // Linux watches no communication events unless asked: nothing to turn off.
  bool SetEventMask(uint32_t) override { return true; }

  bool SetTimeouts(const Timeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool SetLineSettings(const LineSettings& s) override {
    // This layer drives only the updater's line: 8 data bits, one stop bit,
    // parity none, odd or even, and no flow control of any kind.
    if (s.baud_rate == 0 || s.byte_size != 8 || s.stop_bits != 0 || s.parity > 2 || s.cts_flow ||
        s.dsr_flow || s.out_x || s.in_x) {
      return false;
    }
    termios2 tio{};
    if (ioctl(fd_, TCGETS2, &tio) != 0) return false;
    tio.c_iflag = s.parity_check ? INPCK : 0;  // a byte with a parity error reads as 0
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    if (s.parity != 0) tio.c_cflag |= PARENB | (s.parity == 1 ? PARODD : 0);
    tio.c_ispeed = s.baud_rate;
    tio.c_ospeed = s.baud_rate;
    // With O_NONBLOCK, VMIN 1 makes a read of an empty queue fail with EAGAIN
    // rather than return 0, which stays the sign of a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &tio) != 0) return false;
    baud_rate_ = s.baud_rate;
    bits_per_byte_ = s.parity != 0 ? 11 : 10;  // start, 8 data, parity, stop
    return SetModemLines(s.dtr_on, s.rts_on);
  }

  // The pause after a write must follow the transmission, so that the line is
  // really quiet during it: at 14400 baud a 4096-byte block takes ~2.8 s on
  // the line. So, like a synchronous WriteFile, a write returns once its bytes
  // have left the driver (TIOCOUTQ reads 0), or at the write time-out with the
  // count the driver took. A pty keeps no output queue (TIOCOUTQ reads 0): its
  // write returns once the master's side holds the bytes, and when the master
  // is not read that side fills up and the write ends short at the time-out.
  uint32_t Write(const uint8_t* data, uint32_t n) override {
    if (gone_) return 0;
    auto deadline =
        DeadlineAfter(timeouts_.write_total_multiplier, timeouts_.write_total_constant, n);
    uint32_t written = TransferUntil(fd_, POLLOUT, n, deadline, &gone_, [&](uint32_t done) {
      return write(fd_, data + done, n - done);
    });
    if (gone_) return written;
    // Sleeping for the queued bytes' line time wakes the updater once or
    // twice per block; a poll every millisecond would wake it some 1400
    // times for a block of 2048 bytes at 14400 baud.
    int queued = 0;
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && MsLeft(deadline) > 0) {
      auto wake = SteadyClock::now() +
                  std::max<std::chrono::microseconds>(LineTime(queued), kDrainCheckInterval);
      std::this_thread::sleep_until(std::min(wake, deadline));
    }
    return written;
  }

  // Returns as soon as n bytes are there, else with what arrived by the time-out.
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    if (gone_) return 0;
    auto deadline =
        DeadlineAfter(timeouts_.read_total_multiplier, timeouts_.read_total_constant, n);
    return TransferUntil(fd_, POLLIN, n, deadline, &gone_,
                         [&](uint32_t done) { return read(fd_, buffer + done, n - done); });
  }

  // Linux keeps no pending line-error condition to clear.
  int32_t BytesWaiting() override {
    if (gone_) return kDeviceGone;
    int count = 0;
    if (ioctl(fd_, TIOCINQ, &count) == 0) return count;
    if (!GoneError(errno)) return -1;
    gone_ = true;
    return kDeviceGone;
  }

 private:
  // The time `bytes` take on the line at the speed set; none before it is set.
  std::chrono::microseconds LineTime(int bytes) const {
    if (baud_rate_ == 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds(static_cast<uint64_t>(bytes) * bits_per_byte_ * 1'000'000 /
                                     baud_rate_);
  }

  // A pty has no modem lines (ENOTTY), which is no error.
  bool SetModemLines(bool dtr_on, bool rts_on) {
    int raise = (dtr_on ? TIOCM_DTR : 0) | (rts_on ? TIOCM_RTS : 0);
    int drop = (TIOCM_DTR | TIOCM_RTS) & ~raise;
    bool set = (raise == 0 || ioctl(fd_, TIOCMBIS, &raise) == 0) &&
               (drop == 0 || ioctl(fd_, TIOCMBIC, &drop) == 0);
    return set || errno == ENOTTY;
  }

  int fd_;
  const termios2 original_;
  std::shared_ptr<ClaimSocket> claim_;
  Timeouts timeouts_;
  uint32_t baud_rate_ = 0;
  uint32_t bits_per_byte_ = 10;
  bool gone_ = false;  // once found, for good: see SerialDevice
};

// "\\.\COMn" with n = 1 to 16 names the PC's COM ports, /dev/ttyS0 to
// /dev/ttyS15; any other name is a device path, used whole.
std::string DevicePath(const std::string& name) {
  constexpr std::string_view kComPrefix = "\\\\.\\COM";
  if (name.starts_with(kComPrefix)) {
    std::string_view digits = std::string_view(name).substr(kComPrefix.size());
    int number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size() && digits.front() != '0' &&
        number >= 1 && number <= 16) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return name;
}

// Whoever may open the device: usually the members of its group.
std::string PermissionReason(const std::string& path) {
  struct stat info {};
  group entry{};
  group* found = nullptr;
  std::array<char, 4096> text{};
  if (stat(path.c_str(), &info) == 0 && info.st_gid != 0 &&
      getgrgid_r(info.st_gid, &entry, text.data(), text.size(), &found) == 0 && found) {
    std::string name = found->gr_name;
    return "permission denied: add your user to the group '" + name + "' (sudo usermod -aG " +
           name + " $USER), then log in again";
  }
  return "permission denied: ask an administrator for read and write access to " + path;
}

// Not an errno: the device is a terminal of a session or of the console.
constexpr int kSessionTerminal = -1;

std::string OpenFailureReason(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device";
    case EBUSY:
    case EWOULDBLOCK:
      return "in use by another program";
    case EACCES:
    case EPERM:
      return PermissionReason(path);
    case ENOTTY:
      return "not a serial device";
    case kSessionTerminal:
      return "it is the terminal of a login session or of the console, not a serial line";
    default:
      return "cannot open the device: " + std::generic_category().message(error);
  }
}

// A terminal a session reads its commands from (this process's own, /dev/tty,
// another login's pty or serial console), or the console itself: writing the
// protocol there and leaving it raw would wreck that session.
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

// Opens `path` for this process alone, or returns nullptr with errno's value
// (or kSessionTerminal) in `error`.
std::unique_ptr<SerialDevice> OpenExclusive(const std::string& path,
                                            std::shared_ptr<ClaimSocket> claim, int* error) {
  // Non-blocking, so that the open does not wait for a carrier; reads and
  // writes wait in poll() instead.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // TIOCEXCL turns away later opens of other users, but root passes it; the
  // flock turns away everyone who takes it, root and this process included.
  termios2 original{};
  int failure = 0;
  if (ioctl(fd, TCGETS2, &original) != 0) {
    failure = errno;
  } else if (IsSessionTerminal(fd)) {
    failure = kSessionTerminal;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    *error = failure;
    close(fd);
    return nullptr;
  }
  auto device = std::make_unique<PosixDevice>(fd, original, std::move(claim));
  // A serial port whose hardware is absent opens, then fails every modem-line
  // query with EIO; a pty answers ENOTTY.
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0 && errno == EIO) {
    *error = ENODEV;
    return nullptr;
  }
  return device;
}

// The reason for `error` at `path`; a COM name says nothing of the device
// tried, so that one is named.
std::string Reason(int error, const std::string& path, const std::string& name) {
  return OpenFailureReason(error, path) + (path == name ? "" : " (" + path + ")");
}

class PosixDevices final : public DeviceProvider {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override {
    std::string path = DevicePath(name);
    int error = 0;
    bool refused = false;
    std::shared_ptr<ClaimSocket> claim = ClaimPath(path, &refused, &error);
    std::unique_ptr<SerialDevice> device =
        refused ? nullptr : OpenExclusive(path, std::move(claim), &error);
    if (!device && reason) *reason = Reason(error, path, name);
    return device;
  }

  std::unique_ptr<DeviceClaim> Claim(const std::string& name, std::string* reason) override {
    std::string path = DevicePath(name);
    int error = 0;
    bool refused = false;
    std::shared_ptr<ClaimSocket> claim = ClaimPath(path, &refused, &error);
    if (refused) {
      if (reason) *reason = Reason(error, path, name);
      return nullptr;
    }
    return std::make_unique<PosixClaim>(std::move(claim));
  }
};

}  // namespace

DeviceProvider& PlatformDevices() {
  static PosixDevices devices;
  return devices;
}

}  // namespace halvex
