/*
 * Every view and progress call is made under mutex_, so output from the run's thread and the front
 * end's thread never interleaves; the log is written through LoggingHost, and RunProgress turns
 * positions into the bar lines passed to the view's Writing.
 */
#include "ui/console/console_host.h"

namespace halvex::console {
namespace {

constexpr char kNoLog[] = "No log for this run: ";

}  // namespace

// The view is built from the member output_, which is declared before view_ and so already
// initialized, so the view refers to a copy that lives as long as the host.
ConsoleHost::ConsoleHost(OutputStyle style, const UnitOutput& output, Method method,
                         std::function<int()> columns, MillisecondClock now, Predictor predict)
    : output_(output),
      view_(MakeView(style, output_, std::move(columns))),
      method_(method),
      progress_(method, std::move(now), std::move(predict)) {}

void ConsoleHost::Status(std::string_view text, int show) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged here; the view shows it as its style does (JSON every status).
  LoggingHost::Status(text, 0);
  view_->Status(text, show);
}

void ConsoleHost::SetStatusLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  view_->StatusLine(text);
}

void ConsoleHost::SetProgressLabel(Section section, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  view_->ProgressLabel(section, text);
}

void ConsoleHost::SetProgressPosition(Section section, int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  view_->ProgressPosition(section, position);
  // RunProgress returns a line only for some positions, and only then is the view told to redraw
  // what is being written.
  if (std::optional<RunProgress::Line> line = progress_.Position(section, position)) {
    view_->Writing(*line);
  }
}

void ConsoleHost::Planned(const UnitSurvey& plan) {
  LoggingHost::Planned(plan);
  std::lock_guard<std::mutex> lock(mutex_);
  view_->Skipped(progress_.Planned(plan));
}

void ConsoleHost::Writing(std::string_view image) {
  LoggingHost::Writing(image);
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.Writing(image);
}

void ConsoleHost::ShowMessageBox(std::string_view text, BoxStyle style) {
  std::lock_guard<std::mutex> lock(mutex_);
  box_text_ = text;
  view_->MessageBox(text, style);
}

std::string ConsoleHost::box_text() {
  std::lock_guard<std::mutex> lock(mutex_);
  return box_text_;
}

void ConsoleHost::LogUnavailable(std::string_view why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_unavailable_ = why;
  }
  // The lock is released first because Notice takes the same non-recursive mutex and would
  // otherwise deadlock.
  Notice(kNoLog + std::string(why));
}

std::string ConsoleHost::log_unavailable() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_unavailable_;
}

void ConsoleHost::Notice(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  view_->Notice(text);
}

}  // namespace halvex::console
