#include "engine/logging_host.h"

namespace halvex {

void LoggingHost::Status(std::string_view text, int show) {
  if (log_) {
    std::fwrite(text.data(), 1, text.size(), log_);
    std::fflush(log_);
  }
  if (show == 1) ShowStatus(text);
}

void LoggingHost::CloseLog() {
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

}  // namespace halvex
