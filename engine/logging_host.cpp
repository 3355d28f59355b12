#include "engine/logging_host.h"

#include <string>

#include "engine/displayable.h"

namespace halvex {

void LoggingHost::Status(std::string_view text, int show) {
  if (log_) {
    std::string line = Displayable(text);
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
  }
  if (show == 1) ShowStatus(text);
}

void LoggingHost::CloseLog() {
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

}  // namespace halvex
