// The Linux device layer makes a device raw the moment it opens it: echo off,
// no processing, modem lines off, before it looks at anything else (its
// looks into /proc take milliseconds, and until the line is raw it echoes to
// the unit whatever the unit sends). A pty cannot show that window from its
// other end, so this program's own open() and ioctl() pass through here and
// note what the device layer does, in order.
//
// The fortified open() of <fcntl.h> is an inline function of its own name,
// which this file replaces.
#undef _FORTIFY_SOURCE
#include <asm/termbits.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "serial/virtual_clock.h"

namespace {

// What one call did: "open PATH" (with the descriptor it gave), or an ioctl
// on a descriptor, named by what it does.
struct Call {
  int fd;
  std::string what;
};

std::mutex calls_mutex;
std::vector<Call> calls;
bool noting = false;

void Note(int fd, std::string what) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  if (noting) calls.push_back({fd, std::move(what)});
}

bool IsRaw(const termios2& tio) {
  return (tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (tio.c_oflag & OPOST) == 0 &&
         (tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF)) == 0;
}

std::string Describe(unsigned long request, void* arg) {
  switch (request) {
    case TCGETS2:
      return "read the settings";
    case TCSETS2:
      return IsRaw(*static_cast<const termios2*>(arg)) ? "set raw settings"
                                                       : "set settings that are not raw";
    case TIOCMGET:
      return "read the modem lines";
    case TIOCGSID:
      return "ask for the session";
    case TIOCEXCL:
      return "make it exclusive";
    case TIOCNXCL:
      return "end exclusive use";
    case TIOCMBIC:
      return *static_cast<const int*>(arg) == (TIOCM_DTR | TIOCM_RTS) ? "drop DTR and RTS"
                                                                      : "drop some modem lines";
    default:
      return "ioctl " + std::to_string(request);
  }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  using Real = int (*)(int, unsigned long, ...);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  Note(fd, Describe(request, arg));
  return real(fd, request, arg);
}

extern "C" int open(const char* path, int flags, ...) {
  using Real = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  int fd = real(path, flags, mode);
  Note(fd, std::string("open ") + path);
  return fd;
}

namespace halvex {
namespace {

class OpenOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 64> name{};
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    ASSERT_EQ(ptsname_r(master_, name.data(), name.size()), 0);
    slave_path_ = name.data();
    // As a close leaves a port: a terminal's settings, echo on. On a pty
    // master these are its slave's.
    termios2 cooked{};
    ASSERT_EQ(ioctl(master_, TCGETS2, &cooked), 0);
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    ASSERT_EQ(ioctl(master_, TCSETS2, &cooked), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  // What the device layer did with each descriptor it opened on the pty,
  // up to its first call that was about something else.
  std::vector<std::vector<std::string>> FirstStepsOfEachOpen() {
    std::lock_guard<std::mutex> lock(calls_mutex);
    std::vector<std::vector<std::string>> opens;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].what != "open " + slave_path_) continue;
      std::vector<std::string> steps;
      for (size_t j = i + 1; j < calls.size() && calls[j].fd == calls[i].fd; ++j) {
        steps.push_back(calls[j].what);
      }
      opens.push_back(steps);
    }
    return opens;
  }

  VirtualClock clock_;
  int master_ = -1;
  std::string slave_path_;
};

// The run's open at 9600 baud and its reopen at the chosen speed.
TEST_F(OpenOrder, TheLineIsRawBeforeAnythingElseAtEveryOpen) {
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.clear();
    noting = true;
  }
  CSerialPort port(clock_, PlatformDevices());
  EXPECT_EQ(port.Open(slave_path_.c_str(), 9600, 0), kOpenOk);
  port.Close();
  EXPECT_EQ(port.Open(slave_path_.c_str(), 115200, 0), kOpenOk);
  port.Close();
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    noting = false;
  }

  std::vector<std::vector<std::string>> opens = FirstStepsOfEachOpen();
  ASSERT_EQ(opens.size(), 2u);
  for (const std::vector<std::string>& steps : opens) {
    // Only questions to the device come first (its settings and modem lines,
    // to give them back; whether it is this process's terminal); the first
    // change makes it raw, and the modem lines drop before the device layer
    // turns to anything else.
    auto raw = std::find(steps.begin(), steps.end(), "set raw settings");
    auto drop = std::find(steps.begin(), steps.end(), "drop DTR and RTS");
    ASSERT_TRUE(raw < drop && drop != steps.end()) << testing::PrintToString(steps);
    for (auto step = steps.begin(); step != drop; ++step) {
      if (step == raw) continue;
      EXPECT_TRUE(*step == "read the settings" || *step == "read the modem lines" ||
                  *step == "ask for the session")
          << *step << " before the line is raw: " << testing::PrintToString(steps);
    }
  }
}

}  // namespace
}  // namespace halvex
