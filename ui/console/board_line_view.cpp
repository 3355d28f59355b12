// One of several units on a terminal: its line on the board shows its last
// status line and both percentages; its box, the images it leaves and the
// front end's notices are printed above the board's lines, after its port.
#include "ui/console/run_view.h"

namespace halvex::console {
namespace {

class BoardLine final : public RunView {
 public:
  explicit BoardLine(const UnitOutput& output) : output_(output), board_(*output.board()) {}

  void Status(std::string_view text, int show) override {
    if (show == 1) board_.SetStatus(output_.index(), text);
  }
  void StatusLine(std::string_view text) override { board_.SetStatus(output_.index(), text); }
  // The unit's line shows the percentage alone.
  void ProgressLabel(Section, std::string_view) override {}
  void ProgressPosition(Section section, int position) override {
    board_.SetPercent(output_.index(), section, position);
  }
  void MessageBox(std::string_view text, BoxStyle style) override {
    Print(BoxLine(text, style));
    const std::string advice = ConsoleAdvice(text);
    if (!advice.empty()) Print(advice);
  }
  void Notice(std::string_view text) override { Print(text); }
  void Skipped(std::string_view lines) override {
    if (!lines.empty()) Print(lines);
  }
  // The unit's line shows the percentages of both bars.
  void Writing(const RunProgress::Line&) override {}

 private:
  void Print(std::string_view text) { output_.PrintLines(DisplayLines(text)); }

  const UnitOutput& output_;
  UnitBoard& board_;
};

}  // namespace

std::unique_ptr<RunView> BoardLineView(const UnitOutput& output) {
  return std::make_unique<BoardLine>(output);
}

}  // namespace halvex::console
