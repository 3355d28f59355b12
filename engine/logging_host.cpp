/*
 * Records every status text as the last one, copies it to an open log in displayable form and
 * shows it only when show is 1; identity, plan and begun images gather in facts_ until BeginRun
 * clears them.
 */
#include "engine/logging_host.h"

#include <string>

#include "engine/displayable.h"

namespace halvex {

void LoggingHost::Status(std::string_view text, int show) {
  facts_.last_status = text;
  if (log_) {
    std::string line = Displayable(text);
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
  }
  if (show == 1) ShowStatus(text);
}

void LoggingHost::SetLogFile(std::FILE* log) {
  log_ = log;
  facts_.logged = log != nullptr;
}

void LoggingHost::Identified(const Identity& identity, const char* model) {
  facts_.identity = identity;
  facts_.model = model;
}

void LoggingHost::Planned(const UnitSurvey& plan) {
  facts_.plan = plan;
}

void LoggingHost::Writing(std::string_view image) {
  facts_.begun.emplace_back(image);
}

void LoggingHost::CloseLog() {
  if (log_) std::fclose(log_);
  // Resetting log_ lets the destructor call CloseLog again without closing the file twice.
  log_ = nullptr;
}

}  // namespace halvex
