/*
 * Builds a service record from the run's context, the host's facts, the times and the exit code,
 * and appends a dialog run's record to the history file.
 */
#include "ui/common/run_record.h"

#include <system_error>

#include "history/history_file.h"
#include "images/images.h"

namespace halvex {

ServiceRecord RecordOfRun(const RunContext& context, const LoggingHost& host, const RunTimes& times,
                          ExitCode code, const UnitSurvey* survey) {
  ServiceRecord record;
  record.run = context.run;
  record.times = times;
  record.program = context.program;
  record.version = HALVEX_VERSION;
  record.updater_revision = kUpdaterRevision;
  record.images = ImageSetText(CarriedImageSet());
  record.port = context.port;
  record.simulated = context.simulated;
  record.line_speed = context.line_speed;
  record.method = context.method;
  record.facts = host.facts();
  // A survey counts only when it succeeded; otherwise, and for updates where none is passed, the
  // host's plan is taken as the state before.
  if (survey && survey->outcome == RunOutcome::kSuccess) {
    record.before = *survey;
  } else {
    record.before = host.facts().plan;
  }
  record.exit_code = static_cast<int>(code);
  record.outcome = ExitName(code);
  if (host.facts().logged) {
    std::error_code error;
    // The error_code overload does not throw; if the path cannot be made absolute, the plain log
    // name is kept.
    std::filesystem::path log = std::filesystem::absolute(context.log_name, error);
    record.log = error ? context.log_name : log.string();
  }
  return record;
}

std::string KeepDialogRecord(const std::filesystem::path& file, const RunContext& context,
                             const LoggingHost& host, const RunTimes& times, RunOutcome outcome) {
  std::string why;
  const std::filesystem::path place = file.empty() ? DefaultHistoryFile(&why) : file;
  // An empty place means no history file could be chosen; the reason DefaultHistoryFile wrote into
  // why is returned.
  if (place.empty()) return why;
  return KeepRecord(place, RecordOfRun(context, host, times, ExitCodeFor(outcome)));
}

}  // namespace halvex
