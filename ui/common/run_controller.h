// RunController: what every front end does around an update run, in one
// place. The run goes on a worker thread of its own, its host's facts
// forgotten before it; when it has ended the log is closed first and the
// front end told after, so the log is whole on disk by the time the user can
// act (and the run is recorded), and no later run's log is ever closed
// by an earlier worker. Also the rule for a further run. The front ends only
// show.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/logging_host.h"
#include "engine/run_update.h"
#include "history/service_record.h"

namespace halvex {

// Whether the front end allows a further run after each one: the check file
// could be opened when it started. Only its presence counts; it is never read.
bool RepeatAllowed(const std::string& check_file);

class RunController {
 public:
  // What a run does: RunUpdate in the programs, a scripted run in tests.
  using RunFunction =
      std::function<RunOutcome(Host& host, const char* port_name, uint32_t line_speed)>;
  // Called on the worker once the run has ended and its log is closed.
  using Finished = std::function<void(RunOutcome outcome)>;

  // `host` is every run's host and owns its log; it must outlive the controller.
  RunController(LoggingHost& host, RunFunction run, Finished finished);
  // Waits for the worker: never destroy the controller while a run lasts.
  ~RunController() { Join(); }
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // Runs the update of `port_name` at `line_speed` on a new worker, after
  // waiting for the last one to end (it has told the front end already).
  // False, with nothing started, when no thread can be had. The front end
  // starts no run while one lasts.
  bool Start(std::string port_name, uint32_t line_speed);
  // When the last run began and ended and how long it took: set before
  // `finished` is called, read there or after Join.
  const RunTimes& times() const { return times_; }
  // Returns once the last worker has ended. Never from `finished`, nor on a
  // thread the worker waits for before it has told the front end.
  void Join();

 private:
  LoggingHost& host_;
  RunFunction run_;
  Finished finished_;
  std::thread worker_;
  RunTimes times_;
};

}  // namespace halvex
