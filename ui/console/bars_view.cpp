// A unit alone on a terminal: status lines scroll above the two progress
// bars, which are redrawn in place with their labels.
#include <algorithm>

#include "ui/console/line_view.h"

namespace halvex::console {
namespace {

// Moves up over the two bar lines and clears them and all below.
constexpr char kEraseBars[] = "\x1b[2A\r\x1b[J";
constexpr int kDefaultColumns = 80;
constexpr int kLabelWidth = 36;  // "Section 0 Download Progress - 100%" and a blank or two
constexpr int kMaxBarWidth = 40;
constexpr int kMinBarWidth = 10;

class Bars final : public LineView {
 public:
  Bars(const UnitOutput& output, std::function<int()> columns)
      : output_(output), columns_(std::move(columns)) {}

  void ProgressLabel(Section section, std::string_view text) override {
    labels_[section] = text;
    RedrawBars();
  }
  void ProgressPosition(Section section, int position) override {
    positions_[section] = std::clamp(position, 0, 100);
    RedrawBars();
  }
  void MessageBox(std::string_view text, BoxStyle style) override {
    // The bars stay as the run left them; the box comes after them.
    bars_drawn_ = false;
    LineView::MessageBox(text, style);
  }

 private:
  // Above the bars, which are drawn again below.
  void PrintLine(std::string_view text) override {
    if (bars_drawn_) {
      output_.PrintLines(kEraseBars + DisplayLines(text) + BarsText());
    } else {
      output_.PrintLines(DisplayLines(text));
    }
  }

  void RedrawBars() {
    output_.PrintLines((bars_drawn_ ? kEraseBars : "") + BarsText());
    bars_drawn_ = true;
  }

  std::string BarsText() const {
    int width = columns_ ? columns_() : kDefaultColumns;
    if (width <= 0) width = kDefaultColumns;
    // Section 1 above section 0, as in the dialog.
    return BarLine(kSection1, width) + "\n" + BarLine(kSection0, width) + "\n";
  }

  // "Section 1 Download Progress - 45%   [##################......................]",
  // never as wide as the terminal, so that it never wraps and the erase that
  // moves up two lines finds it.
  std::string BarLine(Section section, int width) const {
    std::string line = labels_[section];
    int room = width - 1;  // the last column would make some terminals wrap
    int label_width = std::max<int>(kLabelWidth, static_cast<int>(line.size()) + 1);
    int bar_width = std::min(kMaxBarWidth, room - label_width - 2);
    if (bar_width < kMinBarWidth) {
      if (static_cast<int>(line.size()) > room) line.resize(std::max(room, 0));
      return line;
    }
    int filled = positions_[section] * bar_width / 100;
    line.resize(label_width, ' ');
    return line + "[" + std::string(filled, '#') + std::string(bar_width - filled, '.') + "]";
  }

  const UnitOutput& output_;
  std::function<int()> columns_;
  std::string labels_[2] = {"Section 0 Download Progress", "Section 1 Download Progress"};
  int positions_[2] = {0, 0};
  bool bars_drawn_ = false;  // the two bar lines end the output
};

}  // namespace

std::unique_ptr<RunView> BarsView(const UnitOutput& output, std::function<int()> columns) {
  return std::make_unique<Bars>(output, std::move(columns));
}

}  // namespace halvex::console
