// ConsoleHost: the host of a run in a terminal, a pipe or a script. The log
// file is LoggingHost's; what is shown goes to one output stream in one of
// three styles. Safe to call from the run's thread and the front end's main
// thread at once: every operation completes, output flushed, before it returns.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/displayable.h"
#include "engine/logging_host.h"
#include "ui/console/json.h"
#include "ui/console/unit_board.h"

namespace halvex::console {

enum class OutputStyle {
  // One line per status line, per change of a progress label (so per change
  // of its percentage) and for the message box: for pipes and files.
  kPlain,
  // Status lines scroll above the two progress bars, which are redrawn in
  // place with their labels.
  kTerminal,
  // One JSON object per line for every host operation.
  kJson,
};

class ConsoleHost final : public LoggingHost {
 public:
  // `out` receives everything shown and must outlive the host. `method` is
  // kMethodAuto or kMethodForce. `columns` gives the terminal's width when
  // the bars are drawn (80 when empty).
  ConsoleHost(std::ostream& out, OutputStyle style, int method,
              std::function<int()> columns = nullptr);

  void Status(std::string_view text, int show) override;
  void SetStatusLine(std::string_view text) override;
  void SetProgressLabel(Section section, std::string_view text) override;
  void SetProgressPosition(Section section, int position) override;
  // Printed as a line of its own, after the bars, and prefixed with "error: "
  // for the error-icon style; returns at once.
  void ShowMessageBox(std::string_view text, BoxStyle style) override;
  int UpdateMethod() override { return method_; }
  // Said as a notice: "No log for this run: cannot create ...".
  void LogUnavailable(std::string_view why) override;
  bool StopRequested() override { return stop_requested_; }

  // A line of the front end's own (an interrupt's warning), shown between the
  // run's lines; a "notice" event in JSON. It never reaches the log.
  void Notice(std::string_view text);
  // From now on StopRequested() is true: the run ends at its next command or block.
  void RequestStop() { stop_requested_ = true; }
  // The text of the run's message box; "" before it came.
  std::string box_text();

  // Makes this host that of one of several units updated at once: what it
  // shows goes through `board` (which must outlive the host), as unit
  // `index` there on a terminal, else as lines prefixed with `port` (a
  // "port" field in JSON). Call before the run starts.
  void JoinBoard(UnitBoard& board, size_t index, std::string port);

 protected:
  // Called by LoggingHost::Status, with the lock already held.
  void ShowStatus(std::string_view text) override;

 private:
  void Emit(const std::string& text);  // writes and flushes
  // An event line, with the port when on a board.
  JsonLine Event(std::string_view name) const;
  // The units' lines of the board show this host's status and bars.
  bool OnBoardLine() const { return board_ != nullptr && style_ == OutputStyle::kTerminal; }
  // Prints text (made safe for a terminal) as whole lines above the bars.
  void PrintLines(std::string_view text);
  std::string BarsText() const;
  std::string BarLine(Section section, int width) const;
  void RedrawBars();

  std::mutex mutex_;
  std::ostream& out_;
  const OutputStyle style_;
  const int method_;
  std::function<int()> columns_;
  std::atomic<bool> stop_requested_ = false;
  std::string status_line_;  // what the status line shows now
  std::string box_text_;
  std::string labels_[2];
  int positions_[2] = {0, 0};
  std::string printed_labels_[2];  // kPlain: the label lines last printed
  bool bars_drawn_ = false;        // kTerminal: the two bar lines end the output
  UnitBoard* board_ = nullptr;     // one of several units: not owned
  size_t unit_ = 0;                // its index on the board
  std::string port_;               // its port, as the user named it
};

}  // namespace halvex::console
