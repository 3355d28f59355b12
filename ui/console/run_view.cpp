#include "ui/console/run_view.h"

#include "engine/displayable.h"

namespace halvex::console {

std::unique_ptr<RunView> MakeView(OutputStyle style, const UnitOutput& output,
                                  std::function<int()> columns) {
  switch (style) {
    case OutputStyle::kPlain:
      return PlainView(output);
    case OutputStyle::kTerminal:
      if (output.board()) return BoardLineView(output);
      return BarsView(output, std::move(columns));
    case OutputStyle::kJson:
      break;
  }
  return JsonView(output);
}

std::string BoxLine(std::string_view text, BoxStyle style) {
  return (style == BoxStyle::kError ? "error: " : "") + std::string(text);
}

std::string DisplayLines(std::string_view text) {
  std::string shown = Displayable(text);
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  return shown;
}

}  // namespace halvex::console
