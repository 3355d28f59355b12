// A field test: one trace of tests/field replayed. The updater's engine runs
// in virtual time on a virtual line against the unit the trace shows; it
// must send what the trace shows, when the trace shows it, and end as the
// traced run ended. Exits 0 when it does; else 1, with the first departure
// or the other outcome on stderr.
//
//   field_replay TRACE
#include <cstdio>
#include <string>

#include "rigs/virtual_rig.h"
#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"
#include "sim/replay.h"
#include "tests/field/field_run.h"

namespace halvex::field {
namespace {

// A trace made in virtual time shows the updater's own pauses exactly: a
// write may differ from it by no more than this.
constexpr uint64_t kVirtualToleranceUs = 1'000;
// A trace made in real time carries the sleeps and polls of a real machine:
// answers go out this much early, so that the updater finds each where it
// found it when traced, and a write may differ by the fixed part and the
// share of the traced gap below (the longest wait, the five seconds after
// an erase, gets 310 ms).
constexpr uint64_t kRealAnswerLeadUs = 40'000;
constexpr uint64_t kRealToleranceUs = 60'000;
constexpr uint32_t kRealTolerancePercent = 5;
// The first contact's speed, which no user chooses.
constexpr uint32_t kFirstBaud = 9600;
constexpr uint32_t kDefaultSpeed = 115200;

constexpr char kWhatADepartureMeans[] =
    "The updater no longer does what this trace shows. If that is a regression, fix it; if the\n"
    "change is deliberate, record the field traces again (scripts/record-field-traces; see\n"
    "\"A support trace becomes a test\" in README.md).\n";

sim::ReplayTiming TimingFor(const trace::Header& header) {
  sim::ReplayTiming timing;
  timing.check_timing = true;
  if (header.clock == "virtual") {
    timing.tolerance_us = kVirtualToleranceUs;
  } else {
    timing.answer_lead_us = kRealAnswerLeadUs;
    timing.tolerance_us = kRealToleranceUs;
    timing.tolerance_percent = kRealTolerancePercent;
  }
  return timing;
}

// The speed the run chose: the header's, or for a trace without one the
// speed of its last write.
uint32_t SpeedOf(const sim::ReplayScript& script) {
  if (script.header.speed) return script.header.speed;
  uint32_t last = script.exchanges.back().baud;
  return last && last != kFirstBaud ? last : kDefaultSpeed;
}

int Replay(const std::string& path) {
  sim::ReplayScript script;
  std::string error;
  if (!sim::LoadReplayScript(path, &script, &error)) {
    std::fprintf(stderr, "field test: %s\n", error.c_str());
    return 1;
  }
  const trace::Header header = script.header;
  const std::string port = header.port.empty() ? kVirtualPortName : header.port;
  const std::string traced_outcome = script.outcome;
  VirtualClock clock;
  sim::ReplayUnit unit(std::move(script), TimingFor(header));
  VirtualLine line(clock, unit, port);
  FieldHost host(MethodOf(header));
  std::string outcome =
      RunAsTraced(header, port.c_str(), SpeedOf(unit.script()), {clock, line, ""}, host);
  unit.RunEnded();

  bool passed = true;
  if (unit.departure()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), unit.Verdict().c_str());
    passed = false;
  }
  if (!traced_outcome.empty() && outcome != traced_outcome) {
    std::fprintf(stderr, "%s: the run ended with %s (\"%s\"); the traced run with %s\n",
                 path.c_str(), outcome.c_str(), host.box().c_str(), traced_outcome.c_str());
    passed = false;
  }
  if (passed) {
    std::printf("%s: %s\n", path.c_str(), unit.Verdict().c_str());
    return 0;
  }
  if (!host.statuses().empty()) {
    std::fprintf(stderr, "The run's last status line: %s", host.statuses().back().c_str());
  }
  std::fputs(kWhatADepartureMeans, stderr);
  return 1;
}

}  // namespace
}  // namespace halvex::field

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: field_replay TRACE\n");
    return 2;
  }
  return halvex::field::Replay(argv[1]);
}
