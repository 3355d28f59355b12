// The Linux device layer under CSerialPort, on real pseudo-terminals and in
// real time: exclusive open, the settings the device takes, the read and write
// time-outs, and bytes that cross the line untouched.
//
// The pty pair comes from posix_openpt: openpty's <pty.h> pulls in
// <termios.h>, which clashes with the termios2 of <asm/termbits.h> that reads
// the settings back as the kernel holds them.
#include "tests/common/pty.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "serial/exchange.h"
#include "serial/serial_port.h"
#include "serial/virtual_clock.h"
#include "tests/common/scratch_dir.h"

namespace halvex {
namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// Whether a time-out of `ms` ended in time, counted from `start`: never early,
// and late by no more than a loaded two-core machine's scheduling allows (a
// time-out mistaken for seconds still shows).
::testing::AssertionResult TimedOutAfter(SteadyClock::time_point start, int64_t ms) {
  constexpr int64_t kSlackMs = 400;
  int64_t took = MsSince(start);
  if (took >= ms && took < ms + kSlackMs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "took " << took << " ms, not " << ms << " ms";
}

// A pty pair. The master plays the unit's end of the line; the slave is the
// port's device, held open here too, so its settings can be read back and the
// pair outlives the ports that come and go.
class PtyPair {
 public:
  bool ok() const { return pty_.master() >= 0 && pty_.slave() >= 0; }
  const std::string& slave_path() const { return pty_.path(); }
  int slave() const { return pty_.slave(); }

  termios2 SlaveSettings() const {
    termios2 tio{};
    EXPECT_EQ(ioctl(slave(), TCGETS2, &tio), 0);
    return tio;
  }

  // Whether the tty turns away other users' opens (TIOCEXCL).
  bool Exclusive() const {
    int exclusive = 0;
    EXPECT_EQ(ioctl(slave(), TIOCGEXCL, &exclusive), 0);
    return exclusive != 0;
  }

  // The other side of the line goes away, as an adapter pulled out: the
  // kernel hangs the port's tty up.
  void CloseMaster() { pty_.CloseMaster(); }

  void SendToPort(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(write(pty_.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the port sent: up to n bytes, as many as arrive within `timeout_ms`.
  std::vector<uint8_t> ReceiveFromPort(size_t n, int timeout_ms = 5000) const {
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    auto start = SteadyClock::now();
    while (got < n) {
      pollfd ready{pty_.master(), POLLIN, 0};
      int left = timeout_ms - static_cast<int>(MsSince(start));
      if (left <= 0 || poll(&ready, 1, left) <= 0) break;
      ssize_t r = read(pty_.master(), bytes.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  testing::Pty pty_{testing::Pty::kHeldOpen};
};

// The write pacing runs on the installed virtual clock and takes no wall time
// here; the device's own time-outs run on real time, which these tests measure.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()); }

  // Waits (at most five seconds) until the port counts `n` waiting bytes:
  // the kernel moves bytes between the pty's ends a moment after the write.
  int32_t WaitUntilWaiting(CSerialPort& port, int32_t n) {
    auto start = SteadyClock::now();
    while (port.BytesWaiting() < n && MsSince(start) < 5000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port.BytesWaiting();
  }

  VirtualClock clock;
  PtyPair pty;
  CSerialPort port{clock, PlatformDevices()};
};

TEST_F(PtyTest, OpenWithNoNameReturns16AndClosesTheOldHandle) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
  EXPECT_EQ(port.Open("", 9600, 0), kOpenNoName);
  EXPECT_FALSE(port.IsOpen());
  CSerialPort other;
  EXPECT_EQ(other.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
}

TEST_F(PtyTest, OpenOfAMissingDeviceReturns8AndSaysSo) {
  EXPECT_EQ(port.Open("/dev/halvex-no-such-port", 9600, 0), kOpenDeviceFailed);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.open_failure(), "no such device");
}

TEST_F(PtyTest, ComNamesMeanTheSerialPortsAndNameTheDeviceTried) {
  if (std::filesystem::exists("/dev/ttyS15")) GTEST_SKIP() << "this machine has /dev/ttyS15";
  EXPECT_EQ(port.Open("\\\\.\\COM16", 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(), "no such device (/dev/ttyS15)");
  // Out of the COM range, the name is a path like any other.
  EXPECT_EQ(port.Open("\\\\.\\COM17", 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(), "no such device");
}

TEST_F(PtyTest, ADeviceOpenElsewhereReturns8UntilItIsClosed) {
  CSerialPort other;
  ASSERT_EQ(other.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenDeviceFailed);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.open_failure(), "in use by another program");

  // The failed open left the first port's hold intact.
  EXPECT_TRUE(pty.Exclusive());
  EXPECT_EQ(other.PutByte('e'), 1u);
  EXPECT_EQ(pty.ReceiveFromPort(1), std::vector<uint8_t>{'e'});

  other.Close();
  EXPECT_FALSE(pty.Exclusive());
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
}

// Whatever the port was set to before, a run leaves it so: a terminal some
// program set up, or a port whose next user expects its settings.
TEST_F(PtyTest, TheLineSettingsAreGivenBackAtClose) {
  termios2 before = pty.SlaveSettings();
  before.c_iflag = ICRNL | IXON;
  before.c_oflag = OPOST | ONLCR;
  before.c_lflag = ICANON | ECHO | ISIG;
  before.c_cflag = CS7 | CREAD | HUPCL | BOTHER;
  before.c_ispeed = before.c_ospeed = 4800;
  before.c_cc[VMIN] = 4;
  before.c_cc[VTIME] = 7;
  ASSERT_EQ(ioctl(pty.slave(), TCSETS2, &before), 0);
  before = pty.SlaveSettings();  // as the kernel keeps them

  for (uint32_t baud : {9600u, 115200u}) {  // the run's two opens
    ASSERT_EQ(port.Open(pty.slave_path().c_str(), baud, 0), kOpenOk);
    EXPECT_EQ(pty.SlaveSettings().c_ospeed, baud);
    port.Close();
    termios2 after = pty.SlaveSettings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ispeed, before.c_ispeed);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc));
  }
}

// A terminal a session reads its commands from is nobody's serial line: the
// updater's own (also as /dev/tty), and another session's.
TEST_F(PtyTest, ASessionsTerminalIsRefused) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  termios2 before = pty.SlaveSettings();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(done[1]);
    // A session of its own, with the pty as its terminal, like a login's.
    if (setsid() < 0 || ioctl(pty.slave(), TIOCSCTTY, 0) != 0) _exit(100);
    int refused = 0;
    for (const char* name : {pty.slave_path().c_str(), "/dev/tty"}) {
      CSerialPort own;
      refused = refused * 2 + (own.Open(name, 9600, 0) == kOpenDeviceFailed &&
                               own.open_failure().starts_with("it is the terminal of a"));
    }
    char byte = static_cast<char>(refused);
    if (write(ready[1], &byte, 1) != 1) _exit(101);
    if (read(done[0], &byte, 1) < 0) _exit(102);  // until the test is done
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char refused = 0;
  ASSERT_EQ(read(ready[0], &refused, 1), 1);
  EXPECT_EQ(refused, 3) << "refused in its own session: the pty " << (refused & 2 ? "yes" : "no")
                        << ", /dev/tty " << (refused & 1 ? "yes" : "no");

  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(),
            "it is the terminal of a login session or of the console, not a serial line");
  close(done[1]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);

  EXPECT_TRUE(pty.ReceiveFromPort(1, 50).empty());
  termios2 after = pty.SlaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(PtyTest, ReopeningClosesTheOldHandleFirst) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
  EXPECT_EQ(port.Open(pty.slave_path().c_str(), 115200, 0), kOpenOk);
  EXPECT_EQ(pty.SlaveSettings().c_ospeed, 115200u);

  PtyPair second;
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(port.Open(second.slave_path().c_str(), 9600, 0), kOpenOk);
  CSerialPort other;
  EXPECT_EQ(other.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
}

TEST_F(PtyTest, PermissionDeniedNamesTheDevicesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to open the pty as another user";
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "this machine has no group 'dialout'";
  // The pty as a serial port usually is: read and write for root and the group dialout.
  ASSERT_EQ(chown(pty.slave_path().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(pty.slave_path().c_str(), 0660), 0);
  {
    // Root passes every permission check: open as nobody, back to root at scope end.
    struct AsNobody {
      AsNobody() { EXPECT_EQ(seteuid(65534), 0); }
      ~AsNobody() { EXPECT_EQ(seteuid(0), 0); }
    } as_nobody;
    EXPECT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenDeviceFailed);
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.open_failure(),
            "permission denied: add your user to the group 'dialout' "
            "(sudo usermod -aG dialout $USER), then log in again");
}

TEST_F(PtyTest, TheLineIsRawWithTheParityAndSpeedAsked) {
  struct Case {
    uint32_t baud, mode;
    bool odd;      // PARODD
    bool checked;  // INPCK
  };
  for (Case c : {Case{9600, 0, false, false},
                 {14400, 1, true, true},
                 {57600, 2, false, true},
                 {115200, 7, false, false},
                 {230400, 0, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.baud << " baud, parity mode " << c.mode);
    ASSERT_EQ(port.Open(pty.slave_path().c_str(), c.baud, c.mode), kOpenOk);
    termios2 tio = pty.SlaveSettings();
    EXPECT_EQ(tio.c_ospeed, c.baud);
    EXPECT_EQ(tio.c_ispeed, c.baud);
    // The pty driver clears PARENB (and forces CS8) whatever it is given, so
    // PARODD and INPCK are what tell the parity modes apart here.
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.checked);
    EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | CRTSCTS | CLOCAL | CREAD), CS8 | CLOCAL | CREAD);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ISTRIP | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  }
}

TEST_F(PtyTest, ALongDevicePathOpensThatDevice) {
  testing::ScratchDir dir;
  std::filesystem::path folder = dir.path() / std::string(100, 'p');
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::string link = (folder / "unit").string();
  ASSERT_GT(link.size(), 100u);
  std::filesystem::create_symlink(pty.slave_path(), link);

  ASSERT_EQ(port.Open(link.c_str(), 9600, 0), kOpenOk);
  EXPECT_EQ(port.name(), link);
  EXPECT_EQ(port.PutByte('I'), 1u);
  EXPECT_EQ(pty.ReceiveFromPort(1), std::vector<uint8_t>{'I'});
}

TEST_F(PtyTest, ReadWaitsNPlus20MsForBytesThatDoNotCome) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
  std::array<uint8_t, 8> buffer{};
  auto start = SteadyClock::now();
  EXPECT_EQ(port.Read(buffer.data(), 8), 0u);
  EXPECT_TRUE(TimedOutAfter(start, 8 + 20));

  // Three of eight bytes: the read still waits out its time, then gives those.
  pty.SendToPort({'O', 'k', '!'});
  ASSERT_EQ(WaitUntilWaiting(port, 3), 3);
  start = SteadyClock::now();
  EXPECT_EQ(port.Read(buffer.data(), 8), 3u);
  EXPECT_TRUE(TimedOutAfter(start, 8 + 20));
}

// A read of 2000 bytes may wait 2020 ms; with them there it returns at once,
// which a busy machine cannot stretch to a second.
TEST_F(PtyTest, ReadReturnsAtOnceWhenTheBytesAreThere) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
  EXPECT_EQ(port.BytesWaiting(), 0);
  std::vector<uint8_t> sent(2010);
  std::iota(sent.begin(), sent.end(), 0);
  pty.SendToPort(sent);
  ASSERT_EQ(WaitUntilWaiting(port, 2010), 2010);

  std::vector<uint8_t> got(2000);
  auto start = SteadyClock::now();
  EXPECT_EQ(port.Read(got.data(), 2000), 2000u);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
  EXPECT_EQ(port.BytesWaiting(), 10);
}

TEST_F(PtyTest, EveryByteValueCrossesTheLineUntouched) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 230400, 0), kOpenOk);
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);  // 0x00, 0x0A, 0x0D, 0x11, 0x13, 0xFF among them

  EXPECT_EQ(port.Write(all.data(), 256), 256u);
  EXPECT_EQ(pty.ReceiveFromPort(256), all);

  pty.SendToPort(all);
  ASSERT_EQ(WaitUntilWaiting(port, 256), 256);
  std::vector<uint8_t> got(256);
  EXPECT_EQ(port.Read(got.data(), 256), 256u);
  EXPECT_EQ(got, all);
}

TEST_F(PtyTest, AWriteReturnsOnceTheReadingEndHasTheBytes) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 230400, 0), kOpenOk);
  // More than the pty holds unread, so the write proceeds only as it is read.
  std::vector<uint8_t> block(64 * 1024);
  std::iota(block.begin(), block.end(), 0);
  std::vector<uint8_t> received;
  {
    std::jthread reader([&] { received = pty.ReceiveFromPort(block.size(), 20000); });
    auto start = SteadyClock::now();
    EXPECT_EQ(port.Write(block.data(), static_cast<uint32_t>(block.size())), block.size());
    EXPECT_LT(MsSince(start), 5000);  // of a time-out of 65 s
  }
  EXPECT_EQ(received, block);
}

TEST_F(PtyTest, AWriteNobodyReadsEndsShortAtNPlus20Ms) {
  ASSERT_EQ(port.Open(pty.slave_path().c_str(), 9600, 0), kOpenOk);
  // Fill the pty through the slave until it stays full.
  std::vector<uint8_t> filler(4096, 'f');
  pollfd room{pty.slave(), POLLOUT, 0};
  do {
    while (write(pty.slave(), filler.data(), filler.size()) > 0) {
    }
  } while (poll(&room, 1, 50) > 0);

  std::array<uint8_t, 8> block{};
  auto start = SteadyClock::now();
  EXPECT_LT(port.Write(block.data(), 8), 8u);
  EXPECT_TRUE(TimedOutAfter(start, 8 + 20));
}

// Reads, writes and the input count each find the device gone, at once, and
// from then on the port moves nothing and waits for nothing.
TEST_F(PtyTest, AHungUpDeviceIsGoneForEveryCallAtOnce) {
  enum Finder { kWrite, kRead, kBytesWaiting };
  for (Finder finder : {kWrite, kRead, kBytesWaiting}) {
    SCOPED_TRACE(finder);
    PtyPair pair;
    ASSERT_TRUE(pair.ok());
    CSerialPort gone_port{clock, PlatformDevices()};
    ASSERT_EQ(gone_port.Open(pair.slave_path().c_str(), 115200, 0), kOpenOk);
    pair.CloseMaster();
    std::array<uint8_t, 64> block{};
    auto start = SteadyClock::now();
    switch (finder) {
      case kWrite:
        EXPECT_LT(gone_port.Write(block.data(), 64), 64u);
        break;
      case kRead:
        EXPECT_EQ(gone_port.Read(block.data(), 64), 0u);
        break;
      case kBytesWaiting:
        EXPECT_EQ(gone_port.BytesWaiting(), 0);
        break;
    }
    EXPECT_TRUE(gone_port.gone());
    char reply[21];
    EXPECT_EQ(ReadReply(reply, gone_port, 20), 0);
    EXPECT_FALSE(gone_port.Pause(1000));
    EXPECT_LT(MsSince(start), 50);  // of a read time-out of 84 ms and waits of seconds
  }
}

// The system clock's pause in slices ends when one sleep of it would, and a
// stop ends it within a slice.
TEST(SystemClockPause, SlicesAddNoTimeAndAStopEndsItWithinASlice) {
  constexpr int64_t kSlackMs = 400;
  auto start = SteadyClock::now();
  EXPECT_TRUE(SystemClock().SleepUnless(1000, [] { return false; }));
  EXPECT_TRUE(TimedOutAfter(start, 1000));
  start = SteadyClock::now();
  EXPECT_FALSE(SystemClock().SleepUnless(5000, [&] { return MsSince(start) >= 250; }));
  EXPECT_GE(MsSince(start), 250);
  EXPECT_LT(MsSince(start), 250 + 100 + kSlackMs);
}

}  // namespace
}  // namespace halvex
