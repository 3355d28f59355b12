// The promises every run keeps, whatever the unit did, checked on what a user
// and the unit observed: exactly one message box, whose text and style belong
// to the way the run ended; the port closed when the run returns; the exit's
// last actions (status line, box, 'X', port closed) in the order its exit
// takes them, 'X' sent exactly on the exits that send it and then as the last
// byte; the log file holding every status line of the run, in order; a
// success ending in "Z97", right after the whole copy when it copied; once
// the run says the device is gone, no byte more handed to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/run_update.h"
#include "sim/oracle.h"
#include "tests/reliability/rig.h"

namespace halvex::reliability {

// The last actions an exit takes, in order: 'S' its status line, 'B' the box,
// 'X' the byte 'X', 'C' the port closed. Taken from the outcome, and for a
// checksum failure from whether section 0 was being verified. Empty for an
// outcome no run should give.
std::string ExpectedEnding(RunOutcome outcome, const std::vector<std::string>& statuses);

// The ending as the host and the wire saw it, in the same letters.
std::string ObservedEnding(const CheckingHost& host, bool has_status);

// Every broken promise, one line each; empty when the run kept them all.
// `log` is the log file's contents after the run.
std::vector<std::string> CheckRun(const CheckingHost& host, RunOutcome outcome,
                                  const std::string& log);

// What a success promises of the unit, as its oracle sees it: it boots, and
// section 0, the three chip images and (when it was due) the FPGA image are
// this build's. Every shortfall, one line each. Over a copy the unit never
// made (`copy_made` false, see UnseenCopyFailure) section 0 and booting are
// not promised; the rest still is.
std::vector<std::string> CheckDelivered(const sim::OracleReport& report, bool fpga_due,
                                        bool copy_made = true);

// Why a success may stand over a unit without its new section 0 through no
// fault of the updater, or empty. In scratch mode nothing is read after "G39"
// and "Z97" follows at once, so no run can tell a copy that never happened:
// its commands lost on the line, or a boot loader, taken for normal firmware
// because its "Ok" to "H0" was lost, ignoring them. Limits of the protocol;
// the next run recovers the unit. `mode_at_start` is the unit's mode when
// the run began, `log` the run's log.
std::string UnseenCopyFailure(const sim::OracleReport& report, sim::Mode mode_at_start,
                              const std::string& log);

// The log file in the current directory, as the last run left it.
std::string ReadLogFile();

struct CheckedRun {
  RunOutcome outcome;
  std::vector<std::string> violations;  // of CheckRun
  std::string log;                      // the log file after the run
};
// One update on the rig in the current directory, its log closed after it as
// the worker does, and its promises checked. The user asks it to stop once
// the rig's clock has gone `stop_after_ms` past its start, when given.
CheckedRun RunChecked(Rig& rig, Method method, uint32_t speed,
                      std::optional<uint64_t> stop_after_ms = std::nullopt);

const char* OutcomeName(RunOutcome outcome);

}  // namespace halvex::reliability
