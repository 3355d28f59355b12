// halvex-update: the console front end. It takes the dialog's three choices
// from the command line, checks that the port can be opened, runs the update
// (or the identification) on a worker thread with a ConsoleHost while the
// main thread watches for Ctrl-C, and exits with a code that tells how the
// run ended. Several ports are several units updated at once, each run on a
// thread of its own with its own host, log and trace; they share nothing but
// the output. All output goes through one OutputQueue, so no reader, slow or
// gone, ever holds up or ends a run.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/log_file.h"
#include "engine/run_identify.h"
#include "engine/run_update.h"
#include "serial/clock.h"
#include "serial/port_list.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"
#include "ui/common/choices.h"
#include "ui/common/run_controller.h"
#include "ui/console/console_host.h"
#include "ui/console/exit_codes.h"
#include "ui/console/identify_report.h"
#include "ui/console/json.h"
#include "ui/console/options.h"
#include "ui/console/output_queue.h"
#include "ui/console/platform.h"
#include "ui/console/simulation.h"
#include "ui/console/trace.h"
#include "ui/console/unit_board.h"

namespace halvex::console {
namespace {

constexpr uint32_t kFirstBaud = 9600;  // the run's first contact
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

// At the end the output still queued goes out as fast as its reader takes
// it; a reader that takes nothing for this long (a paused terminal, a pipe
// nobody reads) or has not taken it all after the limit loses the rest, and
// the program ends all the same: the run and its log are complete by then.
constexpr uint32_t kOutputPatienceMs = 5000;
constexpr uint32_t kOutputLimitMs = 60000;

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

constexpr char kNoPorts[] = "No serial ports found.";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Ends the program before a run: the reason on stderr and, with --json, an
// "error" and an "end" event.
int Refuse(const Options& options, ExitCode code, const std::string& reason) {
  std::cerr << "halvex-update: " << Displayable(reason) << "\n";
  if (options.json) {
    std::cout << JsonLine("error").Text("text", reason).Line()
              << JsonLine("end").Text("outcome", ExitName(code)).Number("exit_code", code).Line();
  }
  return code;
}

int ListPorts(const Options& options) {
  std::vector<PortInfo> ports = ListSerialPorts();
  size_t width = 0;
  for (const PortInfo& port : ports) width = std::max(width, Displayable(port.path).size());
  for (const PortInfo& port : ports) {
    if (options.json) {
      std::cout
          << JsonLine("port").Text("path", port.path).Text("description", port.description).Line();
    } else {
      // An adapter names itself, and a pty's holder is any program: neither
      // may reach the terminal as control bytes.
      std::string path = Displayable(port.path);
      std::cout << path << std::string(width + 2 - path.size(), ' ')
                << Displayable(port.description) << "\n";
    }
  }
  if (options.json) {
    if (ports.empty()) std::cout << JsonLine("notice").Text("text", kNoPorts).Line();
    std::cout << JsonLine("end")
                     .Text("outcome", ExitName(kExitSuccess))
                     .Number("exit_code", kExitSuccess)
                     .Line();
  } else if (ports.empty()) {
    std::cout << kNoPorts << "\n";
  }
  return kExitSuccess;
}

// Why trace files cannot be made at `traces` beside the runs' `logs`; "" when
// they can. Nothing is made or changed here.
std::string CheckTraces(const std::vector<std::string>& traces,
                        const std::vector<std::string>& logs) {
  for (const std::string& trace : traces) {
    std::string why = TraceNamesALog(trace, logs);
    if (why.empty()) why = TraceCannotBeMade(trace);
    if (!why.empty()) return why;
  }
  return "";
}

// Opens the port as the run will and closes it again, so that a port that
// cannot be used is reported before anything is sent or a log is made.
bool PortOpens(const std::string& port, std::string* reason) {
  CSerialPort probe;
  if (probe.Open(port.c_str(), kFirstBaud, 0) == kOpenOk) return true;
  *reason = probe.open_failure();
  return false;
}

// While the runs last (until `ended` holds; `lock` holds the mutex that
// `finished` is signalled under), turns Ctrl-C presses into a warning and, at
// the press `words` name, a stop request, and a request to end (SIGTERM,
// SIGHUP, the console closed) into a stop request at once. The runs see it
// between commands and blocks, so none ends inside a block.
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

// Runs `run` (an update or an identification) on the run controller's worker
// while the main thread watches for Ctrl-C.
RunOutcome RunWatchingInterrupts(ConsoleHost& host, const std::string& port, uint32_t speed,
                                 const StopWords& words, const RunController::RunFunction& run) {
  CatchInterrupts();
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<RunOutcome> outcome;
  RunController controller(host, run, [&](RunOutcome result) {
    std::lock_guard<std::mutex> lock(mutex);
    outcome = result;
    finished.notify_one();
  });
  if (!controller.Start(port, speed)) return RunOutcome::kInternalError;

  std::unique_lock<std::mutex> lock(mutex);
  WatchInterrupts(
      lock, finished, words, [&] { return outcome.has_value(); },
      [&](const char* text) { host.Notice(text); }, [&] { host.RequestStop(); });
  lock.unlock();
  controller.Join();
  return *outcome;
}

OutputStyle ChooseStyle(const Options& options) {
  if (options.json) return OutputStyle::kJson;
  return PrepareTerminal() ? OutputStyle::kTerminal : OutputStyle::kPlain;
}

int UpdateOne(const Options& options) {
  std::string port, port_shown;
  if (!options.simulate) port = options.ports[0], port_shown = options.ports_shown[0];
  std::unique_ptr<Simulation> simulation;
  if (options.simulate) {
    std::string reason;
    SimulationError error = SimulationError::kNone;
    simulation = StartSimulation(options.preset, &reason, &error);
    if (!simulation) {
      return Refuse(
          options,
          error == SimulationError::kBadArgument ? kExitBadArguments : kExitSimulatorFailed,
          reason);
    }
    port = port_shown = simulation->port();
  }

  if (!options.trace_file.empty()) {
    std::string why = CheckTraces({options.trace_file}, {kLogName});
    if (!why.empty()) return Refuse(options, kExitBadArguments, why);
  }

  // The port is this run's from the check on, though closed in between.
  std::string reason;
  std::unique_ptr<DeviceClaim> claim = PlatformDevices().Claim(port, &reason);
  if (!claim || !PortOpens(port, &reason)) {
    return Refuse(options, kExitPortUnavailable,
                  "cannot open the port " + port_shown + ": " + reason);
  }

  // Made only for a run that starts.
  File trace;
  if (!options.trace_file.empty()) {
    trace.reset(OpenForWriting(options.trace_file, &reason));
    if (!trace) {
      return Refuse(options, kExitBadArguments,
                    "--trace: cannot create " + options.trace_file + ": " + reason);
    }
  }

  ConsoleHost host(std::cout, ChooseStyle(options), options.method, TerminalColumns);
  if (simulation) {
    host.Notice(std::string(options.identify ? "Identifying" : "Updating") + " a simulated unit (" +
                options.preset + ") served on " + port + ".");
  }
  RunOutcome outcome;
  std::optional<UnitSurvey> survey;
  {
    std::optional<TracingDevices> tracing;
    if (trace) tracing.emplace(PlatformDevices(), SystemClock(), trace.get());
    RunSurroundings surroundings{SystemClock(), tracing ? *tracing : PlatformDevices()};
    if (options.identify) {
      outcome = RunWatchingInterrupts(
          host, port, options.speed, kIdentifyStop,
          [&](Host& run_host, const char* port_name, uint32_t line_speed) {
            survey = RunIdentify(run_host, port_name, line_speed, surroundings);
            return survey->outcome;
          });
    } else {
      outcome =
          RunWatchingInterrupts(host, port, options.speed, kUpdateStop,
                                [&](Host& run_host, const char* port_name, uint32_t line_speed) {
                                  return RunUpdate(run_host, port_name, line_speed, surroundings);
                                });
    }
  }
  claim.reset();  // the run has closed the port for good
  if (survey) {
    UpdateForecast forecast = Forecast(*survey, options.method, kLineSpeeds);
    std::cout << (options.json ? SurveyJson(*survey, forecast) : SurveyText(*survey, forecast));
  }

  ExitCode code = ExitCodeFor(outcome);
  // A script that reads only stderr learns why the run failed, too.
  if (code != kExitSuccess && !host.box_text().empty()) {
    std::cerr << "halvex-update: " << Displayable(host.box_text()) << "\n";
  }
  if (simulation) {
    SimulationVerdict verdict = simulation->Finish();
    if (options.json) {
      std::cout << JsonLine("verdict")
                       .Bool("bootable", verdict.bootable)
                       .Raw("report", verdict.json)
                       .Line();
    } else {
      std::cout << "\nThe simulated unit after the run:\n" << verdict.text;
      if (!verdict.text.empty() && verdict.text.back() != '\n') std::cout << "\n";
    }
    // An identification leaves the unit as it found it, bootable or not.
    if (code == kExitSuccess && !options.identify && !verdict.bootable) {
      std::cerr
          << "halvex-update: the run reported success, but the simulated unit would not boot\n";
      code = kExitSimulatorFailed;
    }
  }
  if (options.json) {
    std::cout << JsonLine("end").Text("outcome", ExitName(code)).Number("exit_code", code).Line();
  }
  return code;
}

// One of several units updated at once: its port, its run's surroundings and
// host, and how its run ended.
struct Unit {
  std::string port;   // as the run opens it
  std::string shown;  // as the user named it; a simulated unit's pty
  std::string log_name;
  std::unique_ptr<Simulation> simulation;
  std::unique_ptr<DeviceClaim> claim;  // from the check of its port to the run's end
  File trace;
  std::unique_ptr<TracingDevices> tracing;
  std::unique_ptr<ConsoleHost> host;
  std::unique_ptr<RunController> controller;
  ExitCode code = kExitInternalError;
  std::chrono::steady_clock::duration took{};
};

// What the user learns of a simulated unit after its run; the unit's exit
// code becomes a failure when a success left a unit that would not boot.
void ReportVerdict(const Options& options, Unit& unit, UnitBoard& board) {
  SimulationVerdict verdict = unit.simulation->Finish();
  if (options.json) {
    board.Print(JsonLine("verdict")
                    .Text("port", unit.shown)
                    .Bool("bootable", verdict.bootable)
                    .Raw("report", verdict.json)
                    .Line());
  } else {
    const std::string port = Displayable(unit.shown);
    std::string text = port + ": the simulated unit after the run:\n";
    for (size_t start = 0; start < verdict.text.size();) {
      size_t end = verdict.text.find('\n', start);
      end = end == std::string::npos ? verdict.text.size() : end + 1;
      text += port + ":   " + verdict.text.substr(start, end - start);
      if (text.back() != '\n') text += '\n';
      start = end;
    }
    board.Print(text);
  }
  if (unit.code == kExitSuccess && !verdict.bootable) {
    std::cerr << "halvex-update: " << Displayable(unit.shown)
              << ": the run reported success, but the simulated unit would not boot\n";
    unit.code = kExitSimulatorFailed;
  }
}

// Runs every unit on a worker of its own while the main thread watches for
// Ctrl-C; a stop request goes to every run.
// A unit's outcome, verdict and (JSON) end event come as soon as its run ends.
void RunAll(const Options& options, std::vector<Unit>& units, UnitBoard& board) {
  CatchInterrupts();
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = units.size();
  for (Unit& unit : units) {
    auto run = [&unit](Host& host, const char* port_name, uint32_t line_speed) {
      RunSurroundings surroundings{SystemClock(), unit.tracing ? *unit.tracing : PlatformDevices(),
                                   unit.log_name};
      auto start = std::chrono::steady_clock::now();
      RunOutcome outcome = RunUpdate(host, port_name, line_speed, surroundings);
      unit.took = std::chrono::steady_clock::now() - start;
      return outcome;
    };
    auto finish = [&](RunOutcome outcome) {
      unit.code = ExitCodeFor(outcome);
      unit.trace.reset();
      if (unit.simulation) ReportVerdict(options, unit, board);
      if (options.json) {
        board.Print(JsonLine("end")
                        .Text("port", unit.shown)
                        .Text("outcome", ExitName(unit.code))
                        .Number("exit_code", unit.code)
                        .Line());
      }
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      finished.notify_one();
    };
    unit.controller = std::make_unique<RunController>(*unit.host, run, finish);
    if (!unit.controller->Start(unit.port, options.speed)) finish(RunOutcome::kInternalError);
  }

  // A notice concerns every unit: in JSON each unit's events carry it.
  auto notice = [&](const char* text) {
    if (options.json) {
      for (Unit& unit : units) unit.host->Notice(text);
    } else {
      board.Print(std::string(text) + "\n");
    }
  };
  std::unique_lock<std::mutex> lock(mutex);
  WatchInterrupts(
      lock, finished, kUpdateStop, [&] { return running == 0; }, notice,
      [&] {
        for (Unit& unit : units) unit.host->RequestStop();
      });
  lock.unlock();
  for (Unit& unit : units) unit.controller->Join();
}

std::string Duration(std::chrono::steady_clock::duration took) {
  auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
  return text;
}

// The end of the output: every unit's outcome, time and log.
void PrintSummary(const Options& options, const std::vector<Unit>& units, ExitCode code) {
  if (options.json) {
    std::string list = "[";
    for (const Unit& unit : units) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(unit.took).count();
      std::string entry = JsonLine("unit")
                              .Text("port", unit.shown)
                              .Text("outcome", ExitName(unit.code))
                              .Number("exit_code", unit.code)
                              .Number("milliseconds", ms)
                              .Text("log", unit.log_name)
                              .Line();
      // The entry as an object of its own, without the event name.
      entry = "{" + entry.substr(entry.find(',') + 1);
      entry.pop_back();  // its newline
      list += (list.size() > 1 ? "," : "") + entry;
    }
    std::cout << JsonLine("summary")
                     .Raw("units", list + "]")
                     .Text("outcome", ExitName(code))
                     .Number("exit_code", code)
                     .Line();
    return;
  }
  size_t port_width = 4, outcome_width = 7;
  for (const Unit& unit : units) {
    port_width = std::max(port_width, unit.shown.size());
    outcome_width = std::max(outcome_width, std::string(ExitName(unit.code)).size());
  }
  auto row = [&](const std::string& port, const std::string& outcome, const std::string& time,
                 const std::string& log) {
    std::string line = port;
    line.resize(port_width + 2, ' ');
    line += outcome;
    line.resize(port_width + 2 + outcome_width + 2, ' ');
    std::string padded_time(std::max<size_t>(8, time.size()) - time.size(), ' ');
    return line + padded_time + time + "  " + log + "\n";
  };
  std::string table = "\n" + row("PORT", "OUTCOME", "TIME", "LOG");
  for (const Unit& unit : units) {
    table += row(unit.shown, ExitName(unit.code), Duration(unit.took), unit.log_name);
  }
  std::cout << Displayable(table);
}

int UpdateSeveral(const Options& options) {
  const size_t count = options.simulate ? options.units : options.ports.size();
  std::vector<Unit> units(count);
  for (size_t i = 0; i < count; ++i) {
    Unit& unit = units[i];
    if (options.simulate) {
      std::string reason;
      SimulationError error = SimulationError::kNone;
      unit.simulation = StartSimulation(options.preset, &reason, &error);
      if (!unit.simulation) {
        return Refuse(
            options,
            error == SimulationError::kBadArgument ? kExitBadArguments : kExitSimulatorFailed,
            reason);
      }
      unit.port = unit.shown = unit.simulation->port();
    } else {
      unit.port = options.ports[i];
      unit.shown = options.ports_shown[i];
    }
    unit.log_name = TaggedFileName(kLogName, PortBaseName(unit.port));
  }

  // Every check comes before the first file is made: a refused run leaves
  // every file as it was.
  if (!options.trace_file.empty()) {
    std::vector<std::string> traces, logs;
    for (const Unit& unit : units) {
      traces.push_back(TaggedFileName(options.trace_file, PortBaseName(unit.port)));
      logs.push_back(unit.log_name);
    }
    std::string why = CheckTraces(traces, logs);
    if (!why.empty()) return Refuse(options, kExitBadArguments, why);
  }

  // Nothing starts unless every unit's port opens; each is its run's from the
  // check on, though closed in between.
  std::string unavailable;
  for (Unit& unit : units) {
    std::string reason;
    unit.claim = PlatformDevices().Claim(unit.port, &reason);
    if (unit.claim && PortOpens(unit.port, &reason)) continue;
    unavailable +=
        (unavailable.empty() ? "" : "; ") + ("cannot open the port " + unit.shown + ": " + reason);
  }
  if (!unavailable.empty()) return Refuse(options, kExitPortUnavailable, unavailable);

  // What the checks cannot see (a trace file this user may not write, a name
  // planted since) still refuses the run here, after the traces before it.
  if (!options.trace_file.empty()) {
    for (Unit& unit : units) {
      std::string name = TaggedFileName(options.trace_file, PortBaseName(unit.port));
      std::string reason;
      unit.trace.reset(OpenForWriting(name, &reason));
      if (!unit.trace) {
        return Refuse(options, kExitBadArguments, "--trace: cannot create " + name + ": " + reason);
      }
      unit.tracing =
          std::make_unique<TracingDevices>(PlatformDevices(), SystemClock(), unit.trace.get());
    }
  }

  const OutputStyle style = ChooseStyle(options);
  std::vector<std::string> shown;
  for (const Unit& unit : units) shown.push_back(unit.shown);
  UnitBoard board(std::cout, shown, style == OutputStyle::kTerminal, TerminalColumns);
  for (size_t i = 0; i < count; ++i) {
    units[i].host =
        std::make_unique<ConsoleHost>(std::cout, style, options.method, TerminalColumns);
    units[i].host->JoinBoard(board, i, units[i].shown);
    if (units[i].simulation) {
      units[i].host->Notice("Updating a simulated unit (" + options.preset + ").");
    }
  }

  RunAll(options, units, board);
  board.Close();

  ExitCode code = kExitSuccess;
  for (const Unit& unit : units) {
    if (unit.code != kExitSuccess) {
      code = unit.code;
      break;
    }
  }
  PrintSummary(options, units, code);
  return code;
}

int Update(const Options& options) {
  bool several = options.simulate ? options.units > 1 : options.ports.size() > 1;
  return several ? UpdateSeveral(options) : UpdateOne(options);
}

int Main(int argc, char** argv) {
  Options options;
  if (std::optional<int> code = ParseOptions(argc, argv, &options, std::cout, std::cerr)) {
    return *code;
  }
  return options.list_ports ? ListPorts(options) : Update(options);
}

}  // namespace
}  // namespace halvex::console

int main(int argc, char** argv) {
  using namespace halvex::console;
  LoadLibrariesFromSystemOnly();
  IgnoreClosedOutput();
  // Never destroyed: at the end its writer may still be held in a write to a
  // reader that has stopped reading, and the process ends around it.
  static OutputQueue* const output = new OutputQueue(WriteStandardStream);
  int code = 0;
  {
    OutputRedirect out_redirect(std::cout, *output, OutputStream::kOut);
    OutputRedirect err_redirect(std::cerr, *output, OutputStream::kErr);
    code = Main(argc, argv);
    output->Drain(halvex::SystemClock(), kOutputPatienceMs, kOutputLimitMs);
  }
  RunFinished();
  return code;
}
