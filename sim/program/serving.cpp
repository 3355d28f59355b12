#include "sim/program/serving.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "base/safe_file.h"

namespace halvex::sim {
namespace {

volatile std::sig_atomic_t interrupted = 0;
void OnSignal(int) {
  interrupted = 1;
}

// How long one wait for a run's end lasts before the signal and the time-out
// are looked at again.
constexpr uint32_t kWaitSliceMs = 100;

// A replayed answer goes out this much before its traced time, so that the
// updater, on the other side of a pty and a loaded machine, finds it by the
// look at its input where it found it when traced.
constexpr uint64_t kReplayAnswerLeadUs = 20'000;
// With --timing-tolerance: the share of the traced time between two writes
// allowed besides the fixed part, for the sleeps of a long wait.
constexpr uint32_t kReplayTolerancePercent = 5;

// The server of a replayed unit, or null with why on stderr.
std::unique_ptr<PtyServer> ReplayServer(const ProgramOptions& options, ReplayUnit** replay) {
  ReplayScript script;
  std::string error;
  if (!LoadReplayScript(options.replay, &script, &error)) {
    std::fprintf(stderr, "halvex-sim: --replay: %s\n", error.c_str());
    return nullptr;
  }
  ReplayTiming timing;
  timing.answer_lead_us = kReplayAnswerLeadUs;
  timing.check_timing = options.timing_tolerance_ms > 0;
  timing.tolerance_us = uint64_t{options.timing_tolerance_ms} * 1000;
  timing.tolerance_percent = kReplayTolerancePercent;
  auto unit = std::make_unique<ReplayUnit>(std::move(script), timing);
  *replay = unit.get();
  return std::make_unique<PtyServer>(std::move(unit));
}

// Writes the device path to `file`, never through a link planted there; says
// why not on stderr.
bool WritePortFile(const std::string& file, const std::string& port) {
  std::string why;
  std::FILE* out = OpenForWriting(file, &why);
  bool written = out && std::fprintf(out, "%s\n", port.c_str()) > 0;
  if (out && std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "halvex-sim: --port-file: cannot write %s: %s\n", file.c_str(),
                 out ? "the write failed" : why.c_str());
  }
  return written;
}

}  // namespace

bool StartServing(const ProgramOptions& options, Servers* servers, ReplayUnit** replay,
                  int* exit_code) {
  // Each ends the serving normally, so that a tty served gets its settings
  // back; caught before any port is made known, since whoever sees one may
  // signal at once.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
  std::string ports;  // one line each
  for (uint32_t number = 1; number <= options.units; ++number) {
    std::string error;
    if (!options.replay.empty()) {
      servers->push_back(ReplayServer(options, replay));
      if (!servers->back()) {
        *exit_code = kBadArguments;
        return false;
      }
    } else {
      UnitConfig config = ConfigOf(options, number, &error);
      if (!error.empty()) {
        std::fprintf(stderr, "halvex-sim: %s\n", error.c_str());
        *exit_code = kBadArguments;
        return false;
      }
      servers->push_back(std::make_unique<PtyServer>(config));
    }
    StartFailure failure = StartFailure::kNoDevice;
    if (!servers->back()->Start(options.pty, &error, &failure)) {
      std::fprintf(stderr, "halvex-sim: %s\n", error.c_str());
      *exit_code = failure == StartFailure::kSessionTerminal ? kBadArguments : kNoDevice;
      return false;
    }
    ports += (ports.empty() ? "" : "\n") + servers->back()->port_name();
  }
  if (!options.port_file.empty() && !WritePortFile(options.port_file, ports)) {
    *exit_code = kBadArguments;
    return false;
  }
  for (const auto& server : *servers) std::printf("port: %s\n", server->port_name().c_str());
  std::fflush(stdout);
  return true;
}

ServingEnd ServeUntilRunsEnd(const ProgramOptions& options, const Servers& servers) {
  size_t ended = 0;  // units before this one have ended their runs
  for (uint64_t waited = 0;
       ended < servers.size() && !interrupted && waited < uint64_t{options.timeout_s} * 1000;
       waited += kWaitSliceMs) {
    if (servers[ended]->WaitForRunEnd(kWaitSliceMs)) ++ended;
  }
  for (const auto& server : servers) server->Stop();
  if (ended == servers.size()) return ServingEnd::kRunsEnded;
  return interrupted ? ServingEnd::kInterrupted : ServingEnd::kTimedOut;
}

}  // namespace halvex::sim
