#include "ui/console/unit.h"

#include <iostream>

#include "engine/displayable.h"
#include "engine/log_file.h"
#include "serial/clock.h"
#include "serial/serial_port.h"
#include "ui/common/choices.h"
#include "ui/console/identify_report.h"
#include "ui/console/platform.h"
#include "ui/console/verify_report.h"

namespace halvex::console {
namespace {

constexpr uint32_t kFirstBaud = 9600;  // the run's first contact

// Why the units' traces cannot be made beside their logs; "" when they can.
// Nothing is made or changed here.
std::string CheckTraces(const std::vector<Unit>& units) {
  std::vector<std::string> logs;
  for (const Unit& unit : units) logs.push_back(unit.log_name);
  for (const Unit& unit : units) {
    std::string why = TraceNamesALog(unit.trace_name, logs);
    if (why.empty()) why = TraceCannotBeMade(unit.trace_name);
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

// A line of the unit's on stderr, after the program's name and, when it is
// one of several, its port.
void Complain(const Unit& unit, std::string_view text) {
  std::cerr << "halvex-update: " + unit.host->output().prefix() + std::string(text) + "\n";
}

// `text` as whole lines, each indented by two blanks.
std::string Indented(std::string_view text) {
  std::string indented;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    indented += "  " + std::string(text.substr(start, end - start));
    if (indented.back() != '\n') indented += '\n';
    start = end;
  }
  return indented;
}

// What the user learns of a simulated unit after its run; a success that
// left a unit that would not boot becomes a failure.
void ReportVerdict(const Options& options, Unit& unit) {
  SimulationVerdict verdict = unit.simulation->Finish();
  const UnitOutput& output = unit.host->output();
  if (options.json) {
    Json event = output.Event("verdict");
    event["bootable"] = verdict.bootable;
    Json report = Json::parse(verdict.json, nullptr, false);
    event["report"] = report.is_discarded() ? JsonText(verdict.json) : report;
    output.PrintEvent(event);
  } else if (output.board()) {
    output.PrintLines("the simulated unit after the run:\n" + Indented(verdict.text));
  } else {
    std::string text = "\nThe simulated unit after the run:\n" + verdict.text;
    if (!verdict.text.empty() && verdict.text.back() != '\n') text += "\n";
    output.PrintLines(text);
  }
  // An identification or a check leaves the unit as it found it, bootable or not.
  if (unit.code == kExitSuccess && !options.identify && !options.verify && !verdict.bootable) {
    Complain(unit, "the run reported success, but the simulated unit would not boot");
    unit.code = kExitSimulatorFailed;
  }
}

}  // namespace

std::optional<Refusal> PrepareUnits(const Options& options, std::vector<Unit>* units) {
  const size_t count = options.simulate ? options.units : options.ports.size();
  // Several units' files are told apart by their ports' base names.
  const bool several = count > 1;
  units->resize(count);
  for (size_t i = 0; i < count; ++i) {
    Unit& unit = (*units)[i];
    if (options.simulate) {
      std::string reason;
      SimulationError error = SimulationError::kNone;
      unit.simulation = StartSimulation(options.preset, &reason, &error);
      if (!unit.simulation) {
        return Refusal{
            error == SimulationError::kBadArgument ? kExitBadArguments : kExitSimulatorFailed,
            reason};
      }
      unit.port = unit.shown = unit.simulation->port();
    } else {
      unit.port = options.ports[i];
      unit.shown = options.ports_shown[i];
    }
    const std::string tag = PortBaseName(unit.port);
    unit.log_name = several ? TaggedFileName(kLogName, tag) : kLogName;
    if (!options.trace_file.empty()) {
      unit.trace_name = several ? TaggedFileName(options.trace_file, tag) : options.trace_file;
    }
  }

  // Every check comes before the first file is made: a refused run leaves
  // every file as it was.
  if (!options.trace_file.empty()) {
    std::string why = CheckTraces(*units);
    if (!why.empty()) return Refusal{kExitBadArguments, why};
  }

  // Nothing starts unless every unit's port opens.
  std::string unavailable;
  for (Unit& unit : *units) {
    std::string reason;
    unit.claim = PlatformDevices().Claim(unit.port, &reason);
    if (unit.claim && PortOpens(unit.port, &reason)) continue;
    // "no such device" here, "no such port" on Windows.
    if (reason.starts_with("no such")) reason += "; --list-ports shows the ports present";
    unavailable +=
        (unavailable.empty() ? "" : "; ") + ("cannot open the port " + unit.shown + ": " + reason);
  }
  if (!unavailable.empty()) return Refusal{kExitPortUnavailable, unavailable};

  // What the checks cannot see (a trace file this user may not write, a name
  // planted since) still refuses the run here, after the traces before it.
  for (Unit& unit : *units) {
    if (unit.trace_name.empty()) continue;
    std::string reason;
    unit.trace.reset(OpenForWriting(unit.trace_name, &reason));
    if (!unit.trace) {
      return Refusal{kExitBadArguments,
                     "--trace: cannot create " + unit.trace_name + ": " + reason};
    }
    unit.tracing =
        std::make_unique<TracingDevices>(PlatformDevices(), SystemClock(), unit.trace.get());
    unit.tracing->Header(
        RunTraceHeader(unit.port, options.speed, options.method, RunKind(options),
                       unit.simulation ? "simulated: --preset " + options.preset : ""));
  }
  return std::nullopt;
}

void ShowUnits(const Options& options, OutputStyle style, std::vector<Unit>& units,
               UnitBoard* board) {
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& unit = units[i];
    const UnitOutput output = board ? UnitOutput(*board, i, unit.shown) : UnitOutput(std::cout);
    // A pty's bytes take no time on the line, unless --pace-pty gives them
    // their time: a simulated unit's update takes the protocol's own time.
    const bool pty = unit.port.starts_with("/dev/pts/");
    unit.host = std::make_unique<ConsoleHost>(style, output, options.method, TerminalColumns,
                                              SteadyMilliseconds(),
                                              PredictInBackground(!pty || options.pace_pty));
    unit.failure_on_screen = style == OutputStyle::kTerminal && StandardErrorIsTerminal();
    if (unit.simulation) {
      const char* doing = options.identify ? "Identifying"
                          : options.verify ? "Checking"
                                           : "Updating";
      unit.host->Notice(std::string(doing) + " a simulated unit (" + options.preset +
                        ") served on " + unit.port + ".");
    }
  }
}

void ReportUnit(const Options& options, Unit& unit, RunOutcome outcome) {
  unit.code = ExitCodeFor(outcome);
  unit.claim.reset();  // the run has closed the port for good
  const UnitOutput& output = unit.host->output();
  // --identify takes one unit: it is alone.
  if (unit.survey && options.json) {
    output.PrintLines(
        SurveyJson(*unit.survey, Forecast(*unit.survey, options.method, kLineSpeeds)));
  } else if (unit.survey) {
    output.PrintLines(SurveyText(*unit.survey, Forecast(*unit.survey, kMethodAuto, kLineSpeeds),
                                 Forecast(*unit.survey, kMethodForce, kLineSpeeds)));
  }
  // --verify takes one unit too; how the images compared decides its code.
  if (unit.check) {
    unit.code = CheckExitCode(*unit.check);
    output.PrintLines(options.json ? CheckJson(*unit.check) : CheckText(*unit.check));
  }
  if (unit.tracing) unit.tracing->Outcome(ExitName(unit.code));
  unit.trace.reset();
  // A script that reads only stderr learns why the run failed, too; a user
  // who reads both on one terminal has read it already.
  if (unit.code != kExitSuccess && !unit.failure_on_screen) {
    const std::string box = unit.host->box_text();
    if (!box.empty()) {
      Complain(unit, Displayable(box));
    } else if (unit.check) {
      Complain(unit, CheckVerdict(*unit.check));
    }
  }
  if (unit.simulation) ReportVerdict(options, unit);
  if (output.board()) output.board()->SetOutcome(output.index(), OutcomeWords(unit.code));
  if (options.json) {
    Json end = output.Event("end");
    AddOutcome(end, unit.code);
    output.PrintEvent(end);
  }
}

}  // namespace halvex::console
