// LoggingHost: the part every host shares — the run's log file and the rule
// that a status text is appended to it as a terminal would show it and shown
// when asked. Front
// ends derive from it and supply the showing.
#pragma once

#include <cstdio>
#include <string_view>

#include "engine/host.h"

namespace halvex {

class LoggingHost : public Host {
 public:
  ~LoggingHost() override { CloseLog(); }

  // Appends the text to the log when one is open (as Displayable makes it, so
  // a unit's bytes reach it as \xNN; flushed at once so a run cut short
  // leaves every line it gave), and shows it when show == 1.
  void Status(std::string_view text, int show) override;
  void SetLogFile(std::FILE* log) override { log_ = log; }
  std::FILE* LogFile() override { return log_; }
  // What the worker does after a run. Harmless when no log is open.
  void CloseLog();

 protected:
  // Shows a status text on the status line (by default SetStatusLine).
  virtual void ShowStatus(std::string_view text) { SetStatusLine(text); }

 private:
  std::FILE* log_ = nullptr;
};

}  // namespace halvex
