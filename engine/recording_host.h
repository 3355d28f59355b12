// A host that records every operation in order, for tests and for the
// fault campaign. Message boxes return at once; the method is preset.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/logging_host.h"

namespace halvex {

struct HostEvent {
  enum Kind { kStatus, kStatusLine, kLabel, kPosition, kBox };
  Kind kind;
  std::string text;  // status text, label text or box text
  int value = 0;     // show flag, section, or box style (BoxStyle as int)
  int position = 0;  // for kPosition
};

class RecordingHost : public LoggingHost {
 public:
  explicit RecordingHost(Method method = kMethodAuto) : method_(method) {}

  void Status(std::string_view text, int show) override;
  void SetStatusLine(std::string_view text) override;
  void SetProgressLabel(Section section, std::string_view text) override;
  void SetProgressPosition(Section section, int position) override;
  void ShowMessageBox(std::string_view text, BoxStyle style) override;
  Method UpdateMethod() override { return method_; }
  bool StopRequested() override { return stop_requested_; }
  void LogUnavailable(std::string_view why) override { log_unavailable_ = why; }

  void RequestStop() { stop_requested_ = true; }

  const std::vector<HostEvent>& events() const { return events_; }
  // The texts given to Status, in order: what the log holds.
  std::vector<std::string> StatusTexts() const;
  // The status line as the user sees it now.
  const std::string& status_line() const { return status_line_; }
  const std::string& label(Section section) const { return labels_[section]; }
  int position(Section section) const { return positions_[section]; }
  // The message boxes shown, in order.
  std::vector<HostEvent> Boxes() const;
  // Why the run has no log; "" when it has one.
  const std::string& log_unavailable() const { return log_unavailable_; }

 protected:
  void ShowStatus(std::string_view text) override { status_line_ = text; }

 private:
  Method method_;
  bool stop_requested_ = false;
  std::string log_unavailable_;
  std::vector<HostEvent> events_;
  std::string status_line_;
  std::string labels_[2];
  int positions_[2] = {0, 0};
};

}  // namespace halvex
