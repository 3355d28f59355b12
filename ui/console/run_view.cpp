/*
 * Picks the RunView for an output style and supplies texts that the views share: the message box
 * line, console advice for boxes that speak of the dialog, and a unit's text turned into whole,
 * displayable lines.
 */
#include "ui/console/run_view.h"

#include "engine/displayable.h"
#include "engine/messages.h"

namespace halvex::console {

std::unique_ptr<RunView> MakeView(OutputStyle style, const UnitOutput& output,
                                  std::function<int()> columns) {
  switch (style) {
    case OutputStyle::kPlain:
      return PlainView(output);
    case OutputStyle::kTerminal:
      // A unit that has a board line gets that line instead of the two bars.
      if (output.board()) return BoardLineView(output);
      return BarsView(output, std::move(columns));
    case OutputStyle::kJson:
      break;
  }
  // Reached for kJson and for any value outside the enumerators, so every style gets a view.
  return JsonView(output);
}

std::string BoxLine(std::string_view text, BoxStyle style) {
  return (style == BoxStyle::kError ? "error: " : "") + std::string(text);
}

std::string ConsoleAdvice(std::string_view text) {
  if (text == text::kConnectFailedBox) {
    return "On the console: unplug the unit's power adapter, plug it back in and at once run "
           "halvex-update again, within 10 seconds, while the unit is still booting.";
  }
  if (text == text::kSpeedFailedBox) {
    return "On the console: run halvex-update again with a lower --speed (115K, 57.6K or "
           "14.4K).";
  }
  return "";
}

std::string DisplayLines(std::string_view text) {
  std::string shown = Displayable(text);
  // Adds a newline only where one is missing: "" becomes "\n", and "ok\n" is left as it is.
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  return shown;
}

}  // namespace halvex::console
