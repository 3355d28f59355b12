// Plain lines, for pipes and files: each status line once, a progress label
// each time its percentage changes, never one per block.
#include "ui/console/run_view.h"

namespace halvex::console {
namespace {

class Plain final : public RunView {
 public:
  explicit Plain(const UnitOutput& output) : output_(output) {}

  void Status(std::string_view text, int show) override {
    if (show != 1) return;
    status_line_ = text;
    Print(text);
  }
  void StatusLine(std::string_view text) override {
    // The transfer sets the same line every fifth block: shown once.
    if (text != status_line_) Print(text);
    status_line_ = text;
  }
  void ProgressLabel(Section section, std::string_view text) override {
    if (text == printed_labels_[section]) return;
    printed_labels_[section] = text;
    Print(text);
  }
  // The labels say the percentage.
  void ProgressPosition(Section, int) override {}
  void MessageBox(std::string_view text, BoxStyle style) override { Print(BoxLine(text, style)); }
  void Notice(std::string_view text) override { Print(text); }

 private:
  void Print(std::string_view text) { output_.PrintLines(DisplayLines(text)); }

  const UnitOutput& output_;
  std::string status_line_;        // what the status line shows now
  std::string printed_labels_[2];  // the label lines last printed
};

}  // namespace

std::unique_ptr<RunView> PlainView(const UnitOutput& output) {
  return std::make_unique<Plain>(output);
}

}  // namespace halvex::console
