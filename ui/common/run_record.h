// The service record every front end keeps of each run it hosted: built from
// what the run told its host and the controller's times, appended to the
// history after the run's log is closed. A history that cannot be kept never
// changes how the run ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/logging_host.h"
#include "history/service_record.h"
#include "ui/common/exit_codes.h"

namespace halvex {

// What the front end knows of a run besides what its host heard.
struct RunContext {
  std::string program;  // "halvex-update", "halvex-updater", "HalvexUpdater"
  std::string run = "update";
  std::string port;  // as the run opened it
  uint32_t line_speed = 0;
  Method method = kMethodAuto;
  bool simulated = false;
  std::string log_name = kLogName;  // in the current directory
};

// The record of the run `host` has just hosted, which ended with `code`.
// `survey`: what an identification or a check found; an update's plan comes
// from the host.
ServiceRecord RecordOfRun(const RunContext& context, const LoggingHost& host, const RunTimes& times,
                          ExitCode code, const UnitSurvey* survey = nullptr);

// The record of a dialog's run just ended with `outcome`, its code mapped as
// the console maps it, kept in `file` (empty: the history's usual place).
// Returns "" when it is kept, else why not; the dialogs say nothing of it.
std::string KeepDialogRecord(const std::filesystem::path& file, const RunContext& context,
                             const LoggingHost& host, const RunTimes& times, RunOutcome outcome);

}  // namespace halvex
