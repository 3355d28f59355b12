// A pseudo-terminal pair for the tests that play the far end of a line or a
// terminal: the master stays with the test, and a program under test opens
// the slave by its path. Held open, the slave's settings can be read and set
// through it and outlive the programs that open and close it. Both ends are
// closed at the end of the scope. POSIX only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>

namespace halvex::testing {

class Pty {
 public:
  enum Slave { kOpenedByOthers, kHeldOpen };

  explicit Pty(Slave slave = kOpenedByOthers) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 64> name{};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name.data(), name.size()) != 0) {
      ADD_FAILURE() << "no pty";
      return;
    }
    path_ = name.data();
    if (slave == kHeldOpen) {
      slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (slave_ < 0) ADD_FAILURE() << "cannot open " << path_;
    }
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // -1 unless held open.
  int slave() const { return slave_; }

  // The other end goes away, as an adapter pulled out: the kernel hangs the
  // slave up.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // The bytes written to the slave so far, read without waiting.
  std::string Received() const {
    std::string bytes;
    std::array<char, 256> buffer{};
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      ssize_t n = read(master_, buffer.data(), buffer.size());
      if (n <= 0) break;
      bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace halvex::testing
