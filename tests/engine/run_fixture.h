// What the run tests share: a run against the simulated unit in a temporary
// current directory, with everything a user or the unit would observe kept
// for the assertions: the log file as written, the host's events with the
// state of the line at each status line and box, the commands the unit heard
// and its oracle report.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/recording_host.h"
#include "engine/run_identify.h"
#include "engine/run_update.h"
#include "engine/run_verify.h"
#include "rigs/virtual_rig.h"
#include "tests/common/scratch_dir.h"

namespace halvex::testing {

// The line as a status line or box found it.
struct LineState {
  bool port_open;
  bool abort_sent;  // the last command the unit heard was 'X'
};

// Records, besides what RecordingHost keeps, the line state at every status
// text and box.
class ObservingHost : public RecordingHost {
 public:
  ObservingHost(VirtualRig& rig, Method method) : RecordingHost(method), rig_(rig) {}

  void Status(std::string_view text, int show) override;
  void SetStatusLine(std::string_view text) override;
  void ShowMessageBox(std::string_view text, BoxStyle style) override;
  // Asks to stop once a status text or status line begins with `prefix`.
  void StopAt(std::string prefix) { stop_at_ = std::move(prefix); }
  // Asks to stop `delay_us` of the rig's time after a status text or status
  // line first begins with `prefix`; stop_time_us() is then that moment.
  void StopAfter(std::string prefix, uint64_t delay_us) {
    stop_after_ = std::move(prefix);
    stop_delay_us_ = delay_us;
  }
  uint64_t stop_time_us() const { return stop_time_us_; }
  bool StopRequested() override;
  // Notes how many bytes the unit has taken when a status text first begins with `prefix`.
  void CountBytesAt(std::string prefix) { count_at_ = std::move(prefix); }
  uint64_t counted_bytes() const { return counted_bytes_; }

  LineState Now() const;
  // Parallel to events(): the state at each event (only status texts and boxes are filled).
  const std::vector<LineState>& states() const { return states_; }

 private:
  void NoteStopAfter(std::string_view text);

  VirtualRig& rig_;
  std::string stop_at_;
  std::string stop_after_;
  uint64_t stop_delay_us_ = 0;
  uint64_t stop_time_us_ = UINT64_MAX;
  std::string count_at_;
  uint64_t counted_bytes_ = 0;
  std::vector<LineState> states_;
};

struct RunRecord {
  RunOutcome outcome;
  std::string log;                    // the log file's contents after the run
  std::vector<std::string> commands;  // every command the unit heard, "D" without its data
  sim::OracleReport report;
};

// One run. `method` is kMethodAuto or kMethodForce.
class RunTest : public ::testing::Test {
 protected:
  // Runs an update against a unit of `config` at `speed`; the rig and the
  // host stay for inspection until the next call.
  // `prepare`, when given, sets the host up before the run starts.
  RunRecord Run(const sim::UnitConfig& config, Method method = kMethodAuto, uint32_t speed = 115200,
                bool record_trace = false,
                const std::function<void(ObservingHost&)>& prepare = nullptr);
  // Runs an identification instead, its survey into `survey`; as Run otherwise.
  RunRecord Identify(const sim::UnitConfig& config, UnitSurvey* survey, Method method = kMethodAuto,
                     uint32_t speed = 115200,
                     const std::function<void(ObservingHost&)>& prepare = nullptr);
  // Runs a check instead, what it found into `check`, with the line's bytes
  // recorded; as Run otherwise.
  // `prepare` may also change the rig's unit (its flash) before the check.
  RunRecord Verify(const sim::UnitConfig& config, UnitCheck* check, Method method = kMethodAuto,
                   const std::function<void(ObservingHost&)>& prepare = nullptr);

  // The exit's last actions as observed, in order: 'S' its status line (when
  // `status` is not empty), 'B' the box, 'X' the byte 'X', 'C' the port closed.
  std::string EndingOf(const std::string& status) const;
  // The one box, its text and style; fails the test when there is not exactly one.
  HostEvent OnlyBox() const;
  // Whether the port the run used opens again at once.
  bool PortFreeAgain() const;
  // The line state at the first status text that begins with `prefix`.
  LineState StateAt(const std::string& prefix) const;

  VirtualRig& rig() { return *rig_; }
  ObservingHost& host() { return *host_; }

  // A fresh rig and host for the next session; then what it left.
  void Prepare(const sim::UnitConfig& config, Method method, bool record_trace);
  RunRecord Record(RunOutcome outcome);

  CurrentScratchDir dir_;
  std::unique_ptr<VirtualRig> rig_;
  std::unique_ptr<ObservingHost> host_;
};

// A fault on the unit's answer to the `occurrence`-th command that begins
// with `command` (0: every one).
sim::CommandFault Fault(const char* command, uint32_t occurrence, sim::FaultKind kind,
                        std::string text = "");

// Splits a log into its lines, each with its newline.
std::vector<std::string> LogLines(const std::string& log);
// "Status: Erasing 0\n" to "Status: Erasing n-1\n".
std::vector<std::string> ErasingLines(int n);
// What a transfer of [start, end) in blocks of `block` puts on the line as commands.
std::vector<std::string> TransferCommands(uint32_t start, uint32_t end, uint32_t block);
// Appends `more` to `lines`.
void Append(std::vector<std::string>& lines, const std::vector<std::string>& more);

}  // namespace halvex::testing
