#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "serial/controlling_terminals.h"
#include "sim/tty_linux.h"

namespace halvex::sim {
namespace {

constexpr int kMaxWaitMs = 20;      // the loop looks at Stop and the run's end this often
constexpr int kHeldRetryMs = 2;     // a stalled unit is offered held bytes again this soon
constexpr int kClosedCheckMs = 10;  // a closed pty is checked for a reopen this often
constexpr uint64_t kEndAfterToldUs = 1'000'000;  // after 'X' or "Z97", even with the port open
constexpr size_t kReadPiece = 4096;
constexpr uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

uint64_t SteadyUs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

// Writes all of `bytes` to the non-blocking fd, waiting briefly for room.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      pollfd room{fd, POLLOUT, 0};
      if (errno != EAGAIN || poll(&room, 1, kMaxWaitMs) <= 0) return;
    }
  }
}

}  // namespace

PtyServer::PtyServer(const UnitConfig& config) {
  auto unit = std::make_unique<SimUnit>(config);
  sim_ = unit.get();
  unit_ = std::move(unit);
}

PtyServer::PtyServer(std::unique_ptr<ServedUnit> unit) : unit_(std::move(unit)) {}

PtyServer::~PtyServer() {
  Stop();
}

bool PtyServer::Start(const PtyOptions& options, std::string* error, StartFailure* failure) {
  options_ = options;
  is_pty_ = options.tty.empty();
  if (failure) *failure = StartFailure::kNoDevice;
  if (is_pty_) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::array<char, 128> name{};
    // The system makes the slave writable by the group tty (as for a login's
    // terminal, for write(1)); the unit's line is for its user alone.
    if (fd_ < 0 || grantpt(fd_) != 0 || ptsname_r(fd_, name.data(), name.size()) != 0 ||
        chmod(name.data(), 0600) != 0 || unlockpt(fd_) != 0) {
      *error = std::string("cannot create a pty: ") + std::strerror(errno);
      Stop();
      return false;
    }
    port_name_ = name.data();
  } else {
    fd_ = open(options.tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot open " + options.tty + ": " + std::strerror(errno);
      return false;
    }
    port_name_ = options.tty;
    // Looked at before anything is changed: the user's own terminal (or
    // another session's) keeps its settings and sees no byte of the unit's.
    if (IsSessionTerminal(fd_)) {
      *error = "cannot serve " + options.tty + ": " + kSessionTerminalReason;
      if (failure) *failure = StartFailure::kSessionTerminal;
      Stop();
      return false;
    }
    tty_settings_ = std::make_unique<SavedTtySettings>(fd_);
  }
  // Raw from the start, so that a program that does not set the line up
  // (a plain test) gets bytes unchanged; the updater sets its own settings.
  tty_baud_ = unit_->Baud();
  if (!SetTtyRaw(fd_, tty_baud_)) {
    *error = "cannot set up " + port_name_ + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  pace_ = options.pace_line && is_pty_;
  start_us_ = SteadyUs();
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void PtyServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  tty_settings_.reset();  // gives them back while the fd is still open
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PtyServer::WaitForRunEnd(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(end_mutex_);
  return end_signal_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [this] { return run_ended_.load(); });
}

OracleReport PtyServer::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sim_ ? sim_->Report() : OracleReport{};
}

uint64_t PtyServer::NowUs() const {
  return SteadyUs() - start_us_;
}

void PtyServer::Serve() {
  while (!stop_) {
    uint64_t now = NowUs();
    SendDue(now);
    CheckRunEnd(now);
    ReadInput(WaitMs(now), now);
    FeedUnit(NowUs());
  }
}

int PtyServer::WaitMs(uint64_t now_us) const {
  // A stalled unit is offered its held bytes again soon; paced, a byte still
  // on the line is offered once it has crossed.
  if (!held_.empty() && !(pace_ && held_at_us_.front() > now_us)) return kHeldRetryMs;
  uint64_t next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next = unit_->NextOutputUs();
  }
  if (!held_.empty()) next = std::min(next, held_at_us_.front());
  if (!sending_.empty()) next = std::min(next, sending_.front().at_us);
  if (next <= now_us) return 0;
  return static_cast<int>(std::min<uint64_t>((next - now_us + 999) / 1000, kMaxWaitMs));
}

uint64_t PtyServer::CrossLine(uint64_t* free_ns, uint64_t now_us, uint32_t baud) {
  *free_ns = std::max(*free_ns, now_us * 1000) + kBitsPerByte * 1'000'000'000 / baud;
  return (*free_ns + 999) / 1000;
}

void PtyServer::SendDue(uint64_t now_us) {
  std::string bytes;
  uint32_t unit_baud;
  uint64_t due_us;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unit_baud = unit_->Baud();  // the speed the bytes due go out at
    due_us = unit_->NextOutputUs();
    bytes = unit_->TakeOutput(now_us);
  }
  if (!is_pty_ && unit_baud != tty_baud_ && SetTtyRaw(fd_, unit_baud)) tty_baud_ = unit_baud;
  if (!pace_) {
    Transmit(std::move(bytes), unit_baud);
    return;
  }
  // On the line from when they were due, not from when this loop woke.
  for (char c : bytes) {
    sending_.push_back(
        {CrossLine(&output_free_ns_, std::min(due_us, now_us), unit_baud), c, unit_baud});
  }
  WriteCrossed(now_us);
}

void PtyServer::WriteCrossed(uint64_t now_us) {
  while (!sending_.empty() && sending_.front().at_us <= now_us) {
    uint32_t baud = sending_.front().baud;
    std::string bytes;
    for (; !sending_.empty() && sending_.front().at_us <= now_us && sending_.front().baud == baud;
         sending_.pop_front()) {
      bytes.push_back(sending_.front().byte);
    }
    Transmit(std::move(bytes), baud);
  }
}

void PtyServer::Transmit(std::string bytes, uint32_t unit_baud) {
  if (bytes.empty() || !port_open_) return;  // nobody listening: the bytes are lost
  if (is_pty_) {
    uint32_t port_baud = TtySpeed(fd_);
    if (port_baud != unit_baud) {
      for (char& c : bytes) {
        c = static_cast<char>(GarbleByte(static_cast<uint8_t>(c), unit_baud, port_baud));
      }
    }
  }
  WriteAll(fd_, bytes);
}

void PtyServer::ReadInput(int timeout_ms, uint64_t now_us) {
  if (is_pty_ && !port_open_) {
    // A closed pty reports a hang-up at once, every time: look, then rest.
    pollfd hangup{fd_, 0, 0};
    if (poll(&hangup, 1, 0) == 1 && (hangup.revents & POLLHUP)) {
      poll(nullptr, 0, std::min(timeout_ms, kClosedCheckMs));
      return;
    }
    port_open_ = true;
  }
  // Unpaced, bytes held back by a stalled unit keep the rest in the pty.
  pollfd ready{fd_, static_cast<short>(held_.empty() || pace_ ? POLLIN : 0), 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return;
  if (ready.revents & POLLIN) {
    std::array<char, kReadPiece> piece;
    ssize_t n = read(fd_, piece.data(), piece.size());
    if (n > 0) {
      held_.append(piece.data(), static_cast<size_t>(n));
      if (pace_) {
        uint32_t baud;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          baud = unit_->Baud();
        }
        // On the line from now: the poll woke as they came.
        uint64_t read_us = NowUs();
        for (ssize_t i = 0; i < n; ++i) {
          held_at_us_.push_back(CrossLine(&input_free_ns_, read_us, baud));
        }
      }
      return;
    }
  }
  if (!(ready.revents & (POLLHUP | POLLERR))) return;
  if (is_pty_) {
    // The updater closed the slave: the master reads EIO until it is reopened.
    port_open_ = false;
    closed_at_us_ = now_us;
  } else {
    poll(nullptr, 0, kClosedCheckMs);  // a tty that hung up must not make the loop spin
  }
}

void PtyServer::FeedUnit(uint64_t now_us) {
  if (held_.empty()) return;
  uint32_t port_baud = is_pty_ ? TtySpeed(fd_) : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  size_t taken = 0;
  for (; taken < held_.size(); ++taken) {
    uint64_t at_us = pace_ ? held_at_us_[taken] : now_us;
    if (at_us > now_us) break;  // still on the line
    auto byte = static_cast<uint8_t>(held_[taken]);
    uint32_t unit_baud = unit_->Baud();
    if (is_pty_ && port_baud != unit_baud) byte = GarbleByte(byte, port_baud, unit_baud);
    if (!unit_->Receive(at_us, byte)) break;  // its input stalls: offer the rest later
  }
  held_.erase(0, taken);
  if (pace_) held_at_us_.erase(held_at_us_.begin(), held_at_us_.begin() + taken);
}

void PtyServer::CheckRunEnd(uint64_t now_us) {
  if (run_ended_) return;
  bool session_began, told_end;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_began = unit_->SessionBegan();
    told_end = unit_->SessionOver();
  }
  if (told_end && told_end_at_us_ == kNever) told_end_at_us_ = now_us;
  bool ended = told_end ? !port_open_ || now_us - told_end_at_us_ >= kEndAfterToldUs
                        : session_began && !port_open_ &&
                              now_us - closed_at_us_ >= uint64_t{options_.close_grace_ms} * 1000;
  if (!ended) return;
  {
    std::lock_guard<std::mutex> lock(end_mutex_);
    run_ended_ = true;
  }
  end_signal_.notify_all();
}

}  // namespace halvex::sim
