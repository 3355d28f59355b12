// ConsoleHost: the host of a run in a terminal, a pipe or a script. The log
// file is LoggingHost's; what is shown goes to the unit's output through the
// view of the chosen style (RunView). Safe to call from the run's thread and
// the front end's main thread at once: every operation completes, output
// flushed, before it returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/logging_host.h"
#include "ui/console/run_view.h"
#include "ui/console/unit_output.h"

namespace halvex::console {

class ConsoleHost final : public LoggingHost {
 public:
  // Shows the run of the unit `output` stands for in `style`. `method` is
  // kMethodAuto or kMethodForce. `columns` gives the terminal's width when
  // the bars are drawn (80 when empty).
  // `now` and `predict` time the run and predict its end (RunProgress).
  ConsoleHost(OutputStyle style, const UnitOutput& output, Method method,
              std::function<int()> columns = nullptr, MillisecondClock now = SteadyMilliseconds(),
              Predictor predict = PredictInBackground());

  void Status(std::string_view text, int show) override;
  void SetStatusLine(std::string_view text) override;
  void SetProgressLabel(Section section, std::string_view text) override;
  void SetProgressPosition(Section section, int position) override;
  // Shown as a line of its own (RunView::MessageBox); returns at once.
  void ShowMessageBox(std::string_view text, BoxStyle style) override;
  Method UpdateMethod() override { return method_; }
  // Said as a notice: "No log for this run: cannot create ...".
  void LogUnavailable(std::string_view why) override;
  bool StopRequested() override { return stop_requested_; }
  // The images left as they are, said at once; the plan kept for the
  // progress and the summary.
  void Planned(const UnitSurvey& plan) override;
  void Writing(std::string_view image) override;

  // A line of the front end's own (an interrupt's warning), shown between the
  // run's lines; a "notice" event in JSON. It never reaches the log.
  void Notice(std::string_view text);
  // From now on StopRequested() is true: the run ends at its next command or block.
  void RequestStop() { stop_requested_ = true; }
  // The text of the run's message box; "" before it came.
  std::string box_text();
  // What the run wrote and how long it took, for the summary; read it once
  // the run has ended.
  const RunProgress& progress() const { return progress_; }
  // Why the run had no log; "" when it had one.
  std::string log_unavailable();
  // Where this unit's output goes, for what the front end shows of it after
  // its run.
  const UnitOutput& output() const { return output_; }

 private:
  std::mutex mutex_;
  const UnitOutput output_;
  const std::unique_ptr<RunView> view_;  // shows through `output_`
  const Method method_;
  std::atomic<bool> stop_requested_ = false;
  std::string box_text_;
  std::string log_unavailable_;
  RunProgress progress_;
};

}  // namespace halvex::console
