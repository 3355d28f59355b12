// Plain lines, for pipes and files: each status line once, a progress label
// each time its percentage changes, never one per block.
#include "ui/console/line_view.h"

namespace halvex::console {
namespace {

class Plain final : public LineView {
 public:
  explicit Plain(const UnitOutput& output) : output_(output) {}

  void ProgressLabel(Section section, std::string_view text) override {
    if (text == printed_labels_[section]) return;
    printed_labels_[section] = text;
    PrintLine(text);
  }
  // The labels say the percentage.
  void ProgressPosition(Section, int) override {}

 private:
  void PrintLine(std::string_view text) override { output_.PrintLines(DisplayLines(text)); }

  const UnitOutput& output_;
  std::string printed_labels_[2];  // the label lines last printed
};

}  // namespace

std::unique_ptr<RunView> PlainView(const UnitOutput& output) {
  return std::make_unique<Plain>(output);
}

}  // namespace halvex::console
