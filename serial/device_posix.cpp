// The Linux communications device: a tty opened exclusively and non-blocking,
// set raw through termios2 (any line speed, 14400 included) the moment it is
// opened, with reads and writes bounded by poll() against the time-outs
// CSerialPort sets, and given back with the settings it had. A session's
// terminal is never taken, nor a device another program holds open, and a
// claim (device_claim_posix.cpp) keeps the device from other updaters while
// a run has it closed.
//
// <asm/termbits.h> brings termios2 and BOTHER; <termios.h> defines a clashing
// struct termios and must stay out of this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "serial/controlling_terminals.h"
#include "serial/device_access_posix.h"
#include "serial/device_claim_posix.h"
#include "serial/device_holders_posix.h"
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

// Set by TimeWritesOnPseudoTerminals.
std::atomic<bool> time_pty_writes{false};

// While a write waits for the output queue to empty, it sleeps for as long
// as the queued bytes take on the line, and at least this long.
constexpr auto kDrainCheckInterval = std::chrono::milliseconds(1);

// The raw line: no echo, no signals, no processing of input or output, 8
// data bits, the receiver on, the modem's status lines ignored; the speed
// stays. With O_NONBLOCK, VMIN 1 makes a read of an empty queue fail with
// EAGAIN rather than return 0, which stays the sign of a hang-up.
void MakeRaw(termios2* tio) {
  tio->c_iflag = 0;
  tio->c_oflag = 0;
  tio->c_lflag = 0;
  tio->c_cflag = (tio->c_cflag & (CBAUD | CIBAUD)) | CS8 | CREAD | CLOCAL;
  tio->c_cc[VMIN] = 1;
  tio->c_cc[VTIME] = 0;
}

// A pty has no modem lines (ENOTTY), which is no error.
bool SetModemLines(int fd, bool dtr_on, bool rts_on) {
  int raise = (dtr_on ? TIOCM_DTR : 0) | (rts_on ? TIOCM_RTS : 0);
  int drop = (TIOCM_DTR | TIOCM_RTS) & ~raise;
  bool set = (raise == 0 || ioctl(fd, TIOCMBIS, &raise) == 0) &&
             (drop == 0 || ioctl(fd, TIOCMBIC, &drop) == 0);
  return set || errno == ENOTTY;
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
  // the device's settings before it was opened, and its claim. `timed`: its
  // writes last their bytes' line time themselves (a pty's take none).
  PosixDevice(int fd, const termios2& original, std::shared_ptr<ClaimSocket> claim, bool timed)
      : fd_(fd), original_(original), claim_(std::move(claim)), timed_(timed) {}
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
    MakeRaw(&tio);
    if (s.parity_check) tio.c_iflag = INPCK;  // a byte with a parity error reads as 0
    tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    if (s.parity != 0) tio.c_cflag |= PARENB | (s.parity == 1 ? PARODD : 0);
    tio.c_ispeed = s.baud_rate;
    tio.c_ospeed = s.baud_rate;
    if (ioctl(fd_, TCSETS2, &tio) != 0) return false;
    baud_rate_ = s.baud_rate;
    bits_per_byte_ = s.parity != 0 ? 11 : 10;  // start, 8 data, parity, stop
    return SetModemLines(fd_, s.dtr_on, s.rts_on);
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
    auto started = SteadyClock::now();
    auto deadline =
        DeadlineAfter(timeouts_.write_total_multiplier, timeouts_.write_total_constant, n);
    uint32_t written = TransferUntil(fd_, POLLOUT, n, deadline, &gone_, [&](uint32_t done) {
      return write(fd_, data + done, n - done);
    });
    if (gone_) return written;
    if (timed_) {
      std::this_thread::sleep_until(
          std::min(started + LineTime(static_cast<int>(written)), deadline));
      return written;
    }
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

  int fd_;
  const termios2 original_;
  std::shared_ptr<ClaimSocket> claim_;
  Timeouts timeouts_;
  uint32_t baud_rate_ = 0;
  uint32_t bits_per_byte_ = 10;
  const bool timed_;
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

}  // namespace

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

namespace {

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
      return InUseReason({});
    case EACCES:
    case EPERM:
      return PermissionReason(path);
    case ENOTTY:
      return "not a serial device";
    case kSessionTerminal:
      return kSessionTerminalReason;
    default:
      return "cannot open the device: " + std::generic_category().message(error);
  }
}

// The reason a device found busy is refused, naming who holds it as far as
// this user can see; `own_fd` is this process's descriptor of it, or -1.
std::string BusyReason(const std::string& path, int own_fd) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return InUseReason({});
  return InUseReason(FindDeviceHolders(info.st_rdev, own_fd));
}

// A device as it was found, given back when it is refused: its settings, its
// DTR and RTS, and its exclusive flag unless that was set before. Closing the
// descriptor ends the flock it may hold.
class FoundSettings {
 public:
  FoundSettings(int fd, const termios2& settings) : fd_(fd), settings_(settings) {
    lines_known_ = ioctl(fd_, TIOCMGET, &lines_) == 0;
    lines_error_ = lines_known_ ? 0 : errno;
  }
  ~FoundSettings() {
    if (fd_ < 0) return;
    ioctl(fd_, TCSETS2, &settings_);
    int raised = lines_ & (TIOCM_DTR | TIOCM_RTS);
    if (lines_known_ && raised != 0) ioctl(fd_, TIOCMBIS, &raised);
    if (took_exclusive_) ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  FoundSettings(const FoundSettings&) = delete;
  FoundSettings& operator=(const FoundSettings&) = delete;

  // The errno of the modem-line query, 0 when it answered.
  int lines_error() const { return lines_error_; }
  void TookExclusive() { took_exclusive_ = true; }
  // Hands the descriptor on: nothing is given back.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  const termios2 settings_;
  int lines_ = 0;
  bool lines_known_ = false;
  int lines_error_ = 0;
  bool took_exclusive_ = false;
};

// Opens `path` for this process alone, or returns nullptr with the reason.
std::unique_ptr<SerialDevice> OpenExclusive(const std::string& path,
                                            std::shared_ptr<ClaimSocket> claim,
                                            std::string* reason) {
  // Non-blocking, so that the open does not wait for a carrier; reads and
  // writes wait in poll() instead.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = errno == EBUSY ? BusyReason(path, -1) : OpenFailureReason(errno, path);
    return nullptr;
  }
  // This process's own terminal is known at once (TIOCGSID answers for it
  // alone) and is refused before anything on it changes: from a background
  // job, changing its settings would stop this process (SIGTTOU).
  pid_t session = 0;
  if (ioctl(fd, TIOCGSID, &session) == 0) {
    *reason = OpenFailureReason(kSessionTerminal, path);
    close(fd);
    return nullptr;
  }
  // Raw before anything else: until then the line runs on the settings the
  // last close gave back, and echoes to the unit whatever the unit sends,
  // for as long as the checks below take (milliseconds of /proc).
  termios2 original{};
  if (ioctl(fd, TCGETS2, &original) != 0) {
    *reason = OpenFailureReason(errno, path);
    close(fd);
    return nullptr;
  }
  termios2 raw = original;
  MakeRaw(&raw);
  int raw_error = ioctl(fd, TCSETS2, &raw) == 0 ? 0 : errno;
  FoundSettings found(fd, original);
  SetModemLines(fd, false, false);
  if (raw_error != 0) {
    *reason = OpenFailureReason(raw_error, path);
    return nullptr;
  }
  // A serial port whose hardware is absent opens, then fails every modem-line
  // query with EIO; a pty answers ENOTTY.
  if (found.lines_error() == EIO) {
    *reason = OpenFailureReason(ENODEV, path);
    return nullptr;
  }
  if (IsSessionTerminal(fd)) {
    *reason = OpenFailureReason(kSessionTerminal, path);
    return nullptr;
  }
  // TIOCEXCL turns away later opens of other users, but root passes it; the
  // flock turns away everyone who takes it, root and this process included.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *reason = errno == EWOULDBLOCK ? BusyReason(path, fd) : OpenFailureReason(errno, path);
    return nullptr;
  }
  int exclusive = 0;
  bool was_exclusive = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
  if (ioctl(fd, TIOCEXCL) != 0) {
    *reason = OpenFailureReason(errno, path);
    return nullptr;
  }
  if (!was_exclusive) found.TookExclusive();
  // A program that takes neither lock still holds the device, and would
  // take the unit's answers. Looked for once TIOCEXCL is set, so that any
  // process of this user that opens the device later is turned away, and
  // one that opened it before is in /proc by now.
  struct stat info {};
  if (fstat(fd, &info) == 0) {
    DeviceHolders holders = FindDeviceHolders(info.st_rdev, fd);
    if (!holders.seen.empty()) {
      *reason = InUseReason(holders);
      return nullptr;
    }
  }
  // A pty answers no modem-line query (ENOTTY).
  bool timed = time_pty_writes && found.lines_error() == ENOTTY;
  return std::make_unique<PosixDevice>(found.Release(), original, std::move(claim), timed);
}

// The claim on the device at `path`, or nullptr with the reason it was
// refused; none is needed for what is no character device (the open
// refuses it).
std::shared_ptr<ClaimSocket> ClaimPath(const std::string& path, bool* refused,
                                       std::string* reason) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    *reason = OpenFailureReason(errno, path);
    *refused = true;
    return nullptr;
  }
  if (!S_ISCHR(info.st_mode)) return nullptr;
  ClaimResult taken = TakeClaim(path, info);
  *refused = taken.claim == nullptr;
  if (taken.error == EBUSY) {
    DeviceHolders holder;
    if (!taken.holder.empty()) holder.seen.push_back(taken.holder);
    *reason = InUseReason(holder);
  } else if (*refused) {
    *reason = OpenFailureReason(taken.error, path);
  }
  return taken.claim;
}

// A COM name says nothing of the device tried, so that one is named.
std::string NamingThePath(const std::string& reason, const std::string& path,
                          const std::string& name) {
  return reason + (path == name ? "" : " (" + path + ")");
}

class PosixDevices final : public DeviceProvider {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override {
    std::string path = DevicePath(name);
    std::string why;
    bool refused = false;
    std::shared_ptr<ClaimSocket> claim = ClaimPath(path, &refused, &why);
    std::unique_ptr<SerialDevice> device =
        refused ? nullptr : OpenExclusive(path, std::move(claim), &why);
    if (!device && reason) *reason = NamingThePath(why, path, name);
    return device;
  }

  std::unique_ptr<DeviceClaim> Claim(const std::string& name, std::string* reason) override {
    std::string path = DevicePath(name);
    std::string why;
    bool refused = false;
    std::shared_ptr<ClaimSocket> claim = ClaimPath(path, &refused, &why);
    if (refused) {
      if (reason) *reason = NamingThePath(why, path, name);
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

void TimeWritesOnPseudoTerminals(bool on) {
  time_pty_writes = on;
}

}  // namespace halvex
