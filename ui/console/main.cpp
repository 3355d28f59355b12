// halvex-update: the console front end. It takes the dialog's three choices
// from the command line, checks that the port can be opened, runs the update
// on a worker thread with a ConsoleHost while the main thread watches for
// Ctrl-C, and exits with a code that tells how the run ended.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/log_file.h"
#include "engine/run_identify.h"
#include "engine/run_update.h"
#include "serial/port_list.h"
#include "serial/serial_device.h"
#include "serial/serial_port.h"
#include "ui/console/console_host.h"
#include "ui/console/exit_codes.h"
#include "ui/console/identify_report.h"
#include "ui/console/json.h"
#include "ui/console/options.h"
#include "ui/console/platform.h"
#include "ui/console/simulation.h"
#include "ui/console/trace.h"

namespace halvex::console {
namespace {

constexpr uint32_t kFirstBaud = 9600;  // the run's first contact
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

constexpr char kFirstInterrupt[] =
    "Ctrl-C: stopping now can leave the unit without firmware; a new run will write it again. "
    "Press Ctrl-C again to stop the update.";
constexpr char kSecondInterrupt[] =
    "Ctrl-C again: stopping the update at its next step; the unit is told to abort.";
constexpr char kEndRequested[] =
    "Asked to end: stopping the update at its next step; the unit is told to abort.";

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

// Opens the port as the run will and closes it again, so that a port that
// cannot be used is reported before anything is sent or a log is made.
bool PortOpens(const std::string& port, std::string* reason) {
  CSerialPort probe;
  if (probe.Open(port.c_str(), kFirstBaud, 0) == kOpenOk) return true;
  *reason = probe.open_failure();
  return false;
}

// Runs the update on a worker thread. The main thread turns Ctrl-C presses
// into the host's warning and, at the second, into a stop request; the run
// sees it between commands and blocks, so it never ends inside a block.
RunOutcome RunWatchingInterrupts(ConsoleHost& host, const std::string& port, uint32_t speed) {
  CatchInterrupts();
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<RunOutcome> outcome;
  std::thread worker([&] {
    RunOutcome result = RunUpdate(host, port.c_str(), speed);
    std::lock_guard<std::mutex> lock(mutex);
    outcome = result;
    finished.notify_one();
  });

  int seen = 0;
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished.wait_for(lock, kInterruptPoll, [&] { return outcome.has_value(); })) {
    // Asked to end (SIGTERM, SIGHUP, the console closed): as a second Ctrl-C.
    if (EndRequested() && !host.StopRequested()) {
      host.Notice(kEndRequested);
      host.RequestStop();
    }
    int presses = Interrupts();
    if (presses == seen) continue;
    if (seen == 0 && !host.StopRequested()) host.Notice(kFirstInterrupt);
    if (presses >= 2 && seen < 2 && !host.StopRequested()) {
      host.Notice(kSecondInterrupt);
      host.RequestStop();
    }
    seen = presses;
  }
  lock.unlock();
  worker.join();
  return *outcome;
}

OutputStyle ChooseStyle(const Options& options) {
  if (options.json) return OutputStyle::kJson;
  return PrepareTerminal() ? OutputStyle::kTerminal : OutputStyle::kPlain;
}

int Update(const Options& options) {
  std::string port = options.port, port_shown = options.port_shown;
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

  // The port is this run's from the check on, though closed in between.
  std::string reason;
  std::unique_ptr<DeviceClaim> claim = TheDeviceProvider().Claim(port, &reason);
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
    std::optional<ScopedDeviceProvider> traced;
    if (trace) {
      tracing.emplace(TheDeviceProvider(), trace.get());
      traced.emplace(*tracing);
    }
    // An identification changes nothing: Ctrl-C may end it at once.
    if (options.identify) {
      survey = RunIdentify(host, port.c_str(), options.speed);
      outcome = survey->outcome;
    } else {
      outcome = RunWatchingInterrupts(host, port, options.speed);
    }
  }
  claim.reset();  // the run has closed the port for good
  host.CloseLog();
  if (survey) {
    UpdateForecast forecast = Forecast(*survey, options.method);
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
  std::cout.flush();
  RunFinished();
  return code;
}

}  // namespace
}  // namespace halvex::console

int main(int argc, char** argv) {
  using namespace halvex::console;
  LoadLibrariesFromSystemOnly();
  Options options;
  if (std::optional<int> code = ParseOptions(argc, argv, &options, std::cout, std::cerr)) {
    return *code;
  }
  return options.list_ports ? ListPorts(options) : Update(options);
}
