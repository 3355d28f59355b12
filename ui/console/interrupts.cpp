#include "ui/console/interrupts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "engine/run_identify.h"
#include "engine/run_update.h"
#include "engine/run_verify.h"
#include "serial/clock.h"
#include "serial/serial_device.h"
#include "ui/console/platform.h"

namespace halvex::console {
namespace {

constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

// What Ctrl-C and a request to end say and do during a run of each kind.
struct StopWords {
  int presses_to_stop;
  const char* first_press;  // when a press does not stop the run yet
  const char* stop_press;
  const char* end_requested;
};

// An update stopped halfway can leave the unit without firmware: the first
// Ctrl-C only warns.
constexpr StopWords kUpdateStop = {
    2,
    "Ctrl-C: stopping now can leave the unit without firmware; a new run will write it again. "
    "Press Ctrl-C again to stop the update.",
    "Ctrl-C again: stopping the update at its next step; the unit is told to abort.",
    "Asked to end: stopping the update at its next step; the unit is told to abort.",
};
// An identification changes nothing: the first Ctrl-C stops it.
constexpr StopWords kIdentifyStop = {
    1,
    "",
    "Ctrl-C: stopping the identification at its next step; the unit is told to abort.",
    "Asked to end: stopping the identification at its next step; the unit is told to abort.",
};
// A check changes nothing either.
constexpr StopWords kVerifyStop = {
    1,
    "",
    "Ctrl-C: stopping the check at its next step; the unit is told to abort.",
    "Asked to end: stopping the check at its next step; the unit is told to abort.",
};

// Until `ended` holds (`lock` holds the mutex that `finished` is signalled
// under), turns Ctrl-C presses into a warning and, at the press `words`
// name, a stop request, and a request to end into a stop request at once.
void WatchInterrupts(std::unique_lock<std::mutex>& lock, std::condition_variable& finished,
                     const StopWords& words, const std::function<bool()>& ended,
                     const std::function<void(const char*)>& notice,
                     const std::function<void()>& stop) {
  int seen = 0;
  bool stopped = false;
  auto stop_once = [&](const char* text) {
    if (stopped) return;
    notice(text);
    stop();
    stopped = true;
  };
  while (!finished.wait_for(lock, kInterruptPoll, ended)) {
    if (EndRequested()) stop_once(words.end_requested);
    int presses = Interrupts();
    if (presses == seen) continue;
    if (seen == 0 && !stopped && words.presses_to_stop > 1) notice(words.first_press);
    if (presses >= words.presses_to_stop && seen < words.presses_to_stop) {
      stop_once(words.stop_press);
    }
    seen = presses;
  }
}

// What the unit's run does: an update, with --identify an identification,
// with --verify a check.
RunController::RunFunction RunOf(const Options& options, Unit& unit) {
  return [&options, &unit](Host& host, const char* port_name, uint32_t line_speed) {
    RunSurroundings surroundings{SystemClock(), unit.tracing ? *unit.tracing : PlatformDevices(),
                                 unit.log_name};
    if (options.identify) {
      unit.survey = RunIdentify(host, port_name, line_speed, surroundings);
      return unit.survey->outcome;
    }
    if (options.verify) {
      unit.check = RunVerify(host, port_name, line_speed, surroundings);
      return unit.check->outcome;
    }
    return RunUpdate(host, port_name, line_speed, surroundings);
  };
}

}  // namespace

void RunUnits(const Options& options, std::vector<Unit>& units, UnitBoard* board,
              ServiceHistory& history) {
  CatchInterrupts();
  TimeWritesOnPseudoTerminals(options.pace_pty);
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = units.size();
  for (Unit& unit : units) {
    auto finish = [&](RunOutcome outcome) {
      {
        // The watch ends with the last run; what is reported after that is
        // no longer interrupted.
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_one();
      }
      ReportUnit(options, unit, outcome);
      history.Keep(unit);
    };
    unit.controller = std::make_unique<RunController>(*unit.host, RunOf(options, unit), finish);
    if (!unit.controller->Start(unit.port, options.speed)) finish(RunOutcome::kInternalError);
  }

  // A notice concerns every unit: a board prints it once above the units'
  // lines; otherwise each unit's host shows it, and in JSON each unit's
  // events carry it.
  auto notice = [&](const char* text) {
    if (board && !options.json) {
      board->Print(std::string(text) + "\n");
      return;
    }
    for (Unit& unit : units) unit.host->Notice(text);
  };
  std::unique_lock<std::mutex> lock(mutex);
  WatchInterrupts(
      lock, finished,
      options.identify ? kIdentifyStop
      : options.verify ? kVerifyStop
                       : kUpdateStop,
      [&] { return running == 0; }, notice,
      [&] {
        for (Unit& unit : units) unit.host->RequestStop();
      });
  lock.unlock();
  for (Unit& unit : units) unit.controller->Join();
}

}  // namespace halvex::console
