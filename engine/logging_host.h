// LoggingHost: the part every host shares — the run's log file and the rule
// that a status text is appended to it as a terminal would show it and shown
// when asked, and what the run told of the unit, which a front end records
// after the run (its service history). Front ends derive from it and supply
// the showing.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host.h"
#include "engine/run_identify.h"
#include "protocol/replies.h"

namespace halvex {

// What one run told its host of the unit, in plain values.
struct RunFacts {
  std::optional<Identity> identity;  // as the unit answered the identity read
  std::string model;                 // the model it names; "" before the answer
  std::optional<UnitSurvey> plan;    // an update's plan (Host::Planned)
  std::vector<std::string> begun;    // the images begun, by the plan's names, in order
  std::string last_status;           // the last status text, as given
  bool logged = false;               // the run made its log
};

class LoggingHost : public Host {
 public:
  ~LoggingHost() override { CloseLog(); }

  // Appends the text to the log when one is open (as Displayable makes it, so
  // a unit's bytes reach it as \xNN; flushed at once so a run cut short
  // leaves every line it gave), and shows it when show == 1.
  void Status(std::string_view text, int show) override;
  void SetLogFile(std::FILE* log) override;
  std::FILE* LogFile() override { return log_; }
  // Front ends that override these call them too.
  void Identified(const Identity& identity, const char* model) override;
  void Planned(const UnitSurvey& plan) override;
  void Writing(std::string_view image) override;
  // What the worker does after a run. Harmless when no log is open.
  void CloseLog();

  // Forgets the last run's facts: called before each run starts.
  void BeginRun() { facts_ = {}; }
  // What the run told so far; read once it has ended, on the thread that ran it.
  const RunFacts& facts() const { return facts_; }

 protected:
  // Shows a status text on the status line (by default SetStatusLine).
  virtual void ShowStatus(std::string_view text) { SetStatusLine(text); }

 private:
  std::FILE* log_ = nullptr;
  RunFacts facts_;
};

}  // namespace halvex
