// A unit alone on a terminal: status lines scroll above the progress bar of
// the image being written, which is redrawn in place.
#include <algorithm>

#include "ui/console/line_view.h"

namespace halvex::console {
namespace {

// Moves up over the bar's line and clears it and all below.
constexpr char kEraseBar[] = "\x1b[1A\r\x1b[J";
constexpr int kDefaultColumns = 80;
constexpr size_t kNameWidth = 23;  // "section 0 via scratch" and a blank or two
constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 10;

class Bars final : public LineView {
 public:
  Bars(const UnitOutput& output, std::function<int()> columns)
      : output_(output), columns_(std::move(columns)) {}

  void Writing(const RunProgress::Line& line) override {
    const std::string text = BarLine(line);
    if (bar_drawn_ && text == bar_) return;
    output_.PrintLines((bar_drawn_ ? kEraseBar : "") + text + "\n");
    bar_ = text;
    bar_drawn_ = true;
  }
  void MessageBox(std::string_view text, BoxStyle style) override {
    // The bar stays as the run left it; the box comes after it.
    bar_drawn_ = false;
    LineView::MessageBox(text, style);
  }

 private:
  // Above the bar, which is drawn again below.
  void PrintLine(std::string_view text) override {
    if (bar_drawn_) {
      output_.PrintLines(kEraseBar + DisplayLines(text) + bar_ + "\n");
    } else {
      output_.PrintLines(DisplayLines(text));
    }
  }

  // "rx chip                [#########.....................]  30%  (0:12 elapsed, about 1:30
  // left)", never as wide as the terminal, so that it never wraps and the erase that moves up one
  // line finds it.
  std::string BarLine(const RunProgress::Line& line) const {
    int width = columns_ ? columns_() : kDefaultColumns;
    if (width <= 0) width = kDefaultColumns;
    const size_t room = static_cast<size_t>(std::max(width - 1, 0));  // the last column may wrap
    const std::string percent = std::to_string(line.percent) + "%";
    const std::string times = "  (" + line.times + ")";
    std::string text = line.image;
    text.resize(std::max(kNameWidth, text.size() + 1), ' ');
    const int left = static_cast<int>(room) - static_cast<int>(text.size()) - 7;
    const int bar_width = std::min(kMaxBarWidth, left);
    if (bar_width >= kMinBarWidth) {
      const int filled = line.percent * bar_width / 100;
      text += "[" + std::string(filled, '#') + std::string(bar_width - filled, '.') + "] ";
      text += std::string(4 - std::min<size_t>(percent.size(), 4), ' ');
    }
    text += percent + times;
    if (text.size() > room) text.resize(room);
    return text;
  }

  const UnitOutput& output_;
  std::function<int()> columns_;
  std::string bar_;
  bool bar_drawn_ = false;  // the bar's line ends the output
};

}  // namespace

std::unique_ptr<RunView> BarsView(const UnitOutput& output, std::function<int()> columns) {
  return std::make_unique<Bars>(output, std::move(columns));
}

}  // namespace halvex::console
