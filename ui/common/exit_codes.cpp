/*
 * Maps run outcomes to exit codes and exit codes to their names and readable words; names come
 * only from the kExitCodes table.
 */
#include "ui/common/exit_codes.h"

namespace halvex {

ExitCode ExitCodeFor(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kSuccess:
      return kExitSuccess;
    case RunOutcome::kConnectionFailed:
      return kExitConnectionFailed;
    case RunOutcome::kRefused:
      return kExitRefused;
    case RunOutcome::kFpgaLocationFailed:
      return kExitFpgaLocationFailed;
    case RunOutcome::kEraseFailed:
      return kExitEraseFailed;
    case RunOutcome::kDownloadFailed:
      return kExitDownloadFailed;
    case RunOutcome::kChecksumFailed:
      return kExitChecksumFailed;
    case RunOutcome::kStopped:
      return kExitStopped;
    case RunOutcome::kInternalError:
      // Breaks so that the final return also covers any value outside the listed outcomes.
      break;
  }
  return kExitInternalError;
}

const char* ExitName(ExitCode code) {
  for (const ExitInfo& info : kExitCodes) {
    if (info.code == code) return info.name;
  }
  return "internal_error";
}

std::string OutcomeWords(ExitCode code) {
  std::string words = ExitName(code);
  for (char& c : words) {
    if (c == '_') c = ' ';
  }
  if (code == kExitSuccess) return words;
  // For example, kExitConnectionFailed: "connection_failed" becomes "connection failed (exit code
  // 10)"; success is given without a code.
  return words + " (exit code " + std::to_string(static_cast<int>(code)) + ")";
}

}  // namespace halvex
