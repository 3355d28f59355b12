// Serves a unit (the simulated unit, or a replayed one) in real time on a
// pseudo-terminal, so that an updater (or any program) opens the slave's path
// as its serial port; or on a given tty. The serving loop runs on a thread of
// its own from Start to Stop.
//
// On a pty the server reads the line speed the updater set on the slave and
// garbles bytes in both directions while it differs from the unit's speed,
// as a real line would. Bytes the unit sends while the port is closed are
// lost. A pty cannot make the updater's writes wait: real-time runs leave
// line time out, and an input stall only holds back bytes already written.
// Paced (PtyOptions::pace_line), the server gives the line its time instead:
// each byte takes 10 bit-times at the unit's speed in either direction, one
// after another, as on a serial line at 8N1 (the updater's writes last as
// long only when it times them itself: halvex-update --pace-pty).
//
// A run ends once the unit's session is over (it was told 'X' or "Z97") and
// the port is closed (or a second has passed), or when the port stays closed
// for the close grace after a session began; the server goes on serving
// until Stop.
//
// A given tty that is a session's terminal is refused, and a tty served gets
// back at Stop the settings it had.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/served_unit.h"
#include "sim/tty_linux.h"
#include "sim/unit.h"

namespace halvex::sim {

struct PtyOptions {
  std::string tty;                 // serve this tty instead of a new pty pair
  uint32_t close_grace_ms = 2000;  // longer than the updater's reopen at the new speed
  bool pace_line = false;          // bytes take their line time; off: none
};

// Why Start failed.
enum class StartFailure {
  kNoDevice,         // the pty or the tty could not be had
  kSessionTerminal,  // the tty is a session's terminal, no line to serve a unit on
};

class PtyServer {
 public:
  // Serves a simulated unit set up as `config`.
  explicit PtyServer(const UnitConfig& config);
  // Serves `unit` (a replayed unit), whatever it is. Whoever keeps a pointer
  // to it looks at it only once the server has stopped.
  explicit PtyServer(std::unique_ptr<ServedUnit> unit);
  ~PtyServer();  // stops
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pty pair (or opens the tty) and starts serving. False with a
  // one-line reason, and why in `failure` when asked, when the device cannot
  // be had or is a session's terminal.
  bool Start(const PtyOptions& options, std::string* error, StartFailure* failure = nullptr);
  // The path the updater opens: the pty's slave, or the tty served.
  const std::string& port_name() const { return port_name_; }

  // Blocks until the run has ended or `timeout_ms` passed; true once it ended.
  bool WaitForRunEnd(uint32_t timeout_ms);
  bool run_ended() const { return run_ended_; }
  // Ends the serving thread and closes the device. Harmless when not started.
  void Stop();

  // Thread-safe while serving. The simulated unit's report: only for a server
  // made from a UnitConfig.
  OracleReport Report() const;

 private:
  void Serve();
  uint64_t NowUs() const;
  void SendDue(uint64_t now_us);
  // Reads what the updater wrote into `held_`; notices the port closing and reopening.
  void ReadInput(int timeout_ms, uint64_t now_us);
  void FeedUnit(uint64_t now_us);
  void CheckRunEnd(uint64_t now_us);
  int WaitMs(uint64_t now_us) const;
  // Paced: when a byte that starts on the line at `now_us` (or once the line
  // is free) has crossed it at the unit's speed; moves the line's free time.
  static uint64_t CrossLine(uint64_t* free_ns, uint64_t now_us, uint32_t baud);
  // Paced: writes the unit's bytes that have crossed the line by `now_us`.
  void WriteCrossed(uint64_t now_us);
  // Writes the unit's bytes, sent at `unit_baud`, to the updater.
  void Transmit(std::string bytes, uint32_t unit_baud);

  std::unique_ptr<ServedUnit> unit_;
  const SimUnit* sim_ = nullptr;  // unit_, when it is the simulated unit
  mutable std::mutex mutex_;      // guards unit_
  PtyOptions options_;
  int fd_ = -1;
  std::unique_ptr<SavedTtySettings> tty_settings_;  // a served tty's, given back at Stop
  bool is_pty_ = true;
  bool pace_ = false;  // a pty whose line takes its time
  std::string port_name_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Serving state, of the thread alone.
  uint64_t start_us_ = 0;
  std::string held_;  // bytes read that the unit has not taken yet
  // Paced: when each byte of `held_` has crossed the line, and the unit's
  // bytes on their way to the updater with their speed.
  struct Crossing {
    uint64_t at_us;
    char byte;
    uint32_t baud;
  };
  std::deque<uint64_t> held_at_us_;
  std::deque<Crossing> sending_;
  uint64_t input_free_ns_ = 0, output_free_ns_ = 0;  // when each direction is free again
  bool port_open_ = true;
  uint64_t closed_at_us_ = 0;
  uint64_t told_end_at_us_ = kNever;
  uint32_t tty_baud_ = 0;  // the speed set on a served tty

  std::mutex end_mutex_;
  std::condition_variable end_signal_;
  std::atomic<bool> run_ended_{false};
};

}  // namespace halvex::sim
