// Plain lines, for pipes and files: each status line once, the image being
// written each time its percentage changes, never one line per block.
#include "ui/console/line_view.h"

namespace halvex::console {
namespace {

class Plain final : public LineView {
 public:
  explicit Plain(const UnitOutput& output) : output_(output) {}

  void Writing(const RunProgress::Line& line) override {
    if (line.image == printed_image_ && line.percent == printed_percent_) return;
    printed_image_ = line.image;
    printed_percent_ = line.percent;
    PrintLine(line.text);
  }

 private:
  void PrintLine(std::string_view text) override { output_.PrintLines(DisplayLines(text)); }

  const UnitOutput& output_;
  std::string printed_image_;  // the progress line last printed
  int printed_percent_ = -1;
};

}  // namespace

std::unique_ptr<RunView> PlainView(const UnitOutput& output) {
  return std::make_unique<Plain>(output);
}

}  // namespace halvex::console
