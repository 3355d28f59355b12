// The exit codes of halvex-update: one per way a run, or the start of one,
// can end. The table below is the one place they are defined; --help, the
// --json "end" event, the README and every front end's service records
// (the dialogs' runs mapped the same way) show it.
#pragma once

#include <string>
#include <string_view>

#include "engine/run_update.h"

namespace halvex {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitSimulatorFailed = 1,
  kExitBadArguments = 2,
  kExitPortUnavailable = 3,
  kExitConnectionFailed = 10,
  kExitRefused = 11,
  kExitFpgaLocationFailed = 12,
  kExitEraseFailed = 13,
  kExitDownloadFailed = 14,
  kExitChecksumFailed = 15,
  kExitInternalError = 16,
  kExitFirmwareDiffers = 17,  // --verify only
  kExitStopped = 130,         // as a shell reports a program ended by Ctrl-C
};

struct ExitInfo {
  ExitCode code;
  const char* name;     // the outcome in --json output
  const char* meaning;  // for --help
};

inline constexpr ExitInfo kExitCodes[] = {
    {kExitSuccess, "success", "the update is complete (\"Update successfully complete!\")"},
    {kExitSimulatorFailed, "simulator_failed",
     "--simulate: the simulated unit could not be served, or would not boot after a success"},
    {kExitBadArguments, "bad_arguments", "bad command line; nothing was done"},
    {kExitPortUnavailable, "port_unavailable",
     "the port cannot be opened (no such port, in use, permission denied); nothing was sent"},
    {kExitConnectionFailed, "connection_failed",
     "the unit did not answer, at 9600 baud or at the chosen speed"},
    {kExitRefused, "refused", "the unit is another model, or unknown; it was not changed"},
    {kExitFpgaLocationFailed, "fpga_location_failed", "the unit did not give its FPGA location"},
    {kExitEraseFailed, "erase_failed", "the unit did not confirm an erase"},
    {kExitDownloadFailed, "download_failed", "an image could not be sent in full"},
    {kExitChecksumFailed, "checksum_failed", "the unit's checksum of an image was wrong"},
    {kExitInternalError, "internal_error", "the updater could not start the run"},
    {kExitFirmwareDiffers, "firmware_differs",
     "--verify: the unit's firmware differs from this release (an image's sum is not the "
     "release's, or none came)"},
    {kExitStopped, "stopped",
     "stopped by a second Ctrl-C (with --identify or --verify the first), SIGTERM or SIGHUP; run "
     "the "
     "update again"},
};

// The exit code of a run that ended with `outcome`.
ExitCode ExitCodeFor(RunOutcome outcome);

// The name of an exit code in --json output ("success", "refused", ...).
const char* ExitName(ExitCode code);

// The outcome as people read it: "success", "connection failed (exit code 10)".
std::string OutcomeWords(ExitCode code);

}  // namespace halvex
