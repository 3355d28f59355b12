/*
 * Runs one whole update against a simulated rig in virtual time and collects what it shows: the
 * outcome, whether the unit ended up updated, the block length the unit was told and the rig
 * clock's sleeps. BlockLength scans the commands the simulated unit received, and RunVirtual reads
 * both the rig's virtual clock and the host's steady clock.
 */
#include "bench/virtual_run.h"

#include <chrono>

#include "bench/scenarios.h"
#include "engine/messages.h"
#include "engine/recording_host.h"
#include "protocol/commands.h"
#include "serial/exchange.h"
#include "sim/harness.h"

namespace halvex::bench {
namespace {

// The length register at the run's first download: its block length.
uint32_t BlockLength(const std::vector<sim::ReceivedCommand>& commands) {
  // The set-length command's leading character, taken from a formatted command so the test follows
  // that command's format.
  const char set_length = cmd::SetLength(0)[0];
  uint32_t length = 0;
  for (const sim::ReceivedCommand& command : commands) {
    // Gives the last length set before the first download, parsed as hex: lengths 100 then 200,
    // then a download, give 0x200. Without any download the result is 0.
    if (command.text == cmd::kDownload) return length;
    if (command.text[0] == set_length) sim::ParseUnsigned(command.text.substr(1), 16, &length);
  }
  return 0;
}

}  // namespace

VirtualRun RunVirtual(const sim::UnitConfig& unit, uint32_t line_speed, bool line_time) {
  auto started = std::chrono::steady_clock::now();
  VirtualRun result;
  {
    // The rig lives in this inner scope so its teardown is also counted in host_seconds, which is
    // read only after the scope closes.
    sim::VirtualRig rig(unit);
    rig.line().SetRecordTrace(false);
    rig.line().SetRealLineTime(line_time);
    RecordingHost host(kMethodAuto);
    // Measured on the rig's clock, so without line time the duration is the sum of the run's
    // sleeps.
    uint64_t start_us = rig.clock().NowUs();
    result.outcome = RunUpdate(host, rig.port_name(), line_speed, rig.surroundings());
    result.duration_us = rig.clock().NowUs() - start_us;
    result.unit_updated = UnitUpdated(rig.unit().Report());
    result.block_length = BlockLength(rig.unit().commands());
    for (const std::string& text : host.StatusTexts()) {
      if (text == text::kSection0Scratch) result.scratch_mode = true;
    }
    for (uint32_t ms : rig.clock().sleeps()) {
      ++result.sleeps;
      result.sleep_ms += ms;
      // Polls are recognised by their length alone.
      if (ms == kReplyPollMs) ++result.poll_sleeps;
    }
  }
  result.host_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace halvex::bench
