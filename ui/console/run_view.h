// RunView: how a run is shown on the console, one implementation per output
// style. ConsoleHost hands each host operation to its view, one at a time;
// the view writes through the unit's UnitOutput.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/host.h"
#include "ui/console/run_progress.h"
#include "ui/console/unit_output.h"

namespace halvex::console {

enum class OutputStyle {
  // One line per status line, per new percentage of the image being
  // written and for the message box: for pipes and files.
  kPlain,
  // Status lines scroll above the progress bar of the image being written,
  // which is redrawn in place; one of several units has its line on the
  // board instead.
  kTerminal,
  // One JSON object per line for every host operation.
  kJson,
};

class RunView {
 public:
  virtual ~RunView() = default;

  // Every status of the run: show == 1 makes it the status line.
  virtual void Status(std::string_view text, int show) = 0;
  virtual void StatusLine(std::string_view text) = 0;
  virtual void ProgressLabel(Section section, std::string_view text) = 0;
  virtual void ProgressPosition(Section section, int position) = 0;
  // A line of its own, after the bars, prefixed with "error: " for the
  // error-icon style, and the console's own words where the box speaks of
  // the dialog.
  virtual void MessageBox(std::string_view text, BoxStyle style) = 0;
  // A line of the front end's own, shown between the run's lines.
  virtual void Notice(std::string_view text) = 0;
  // The lines of the images the run leaves as they are ("FPGA image: sound,
  // not written"), once the run's plan is known; "" when it writes them all.
  virtual void Skipped(std::string_view lines) = 0;
  // The image being written has moved on: what it is, its percentage and
  // the times.
  virtual void Writing(const RunProgress::Line& line) = 0;
};

// The view of `style` for the unit that `output` shows. `columns` gives the
// terminal's width (80 when empty or unknown) for the bars of a unit alone.
// The view keeps a reference to `output`, which must outlive it.
std::unique_ptr<RunView> MakeView(OutputStyle style, const UnitOutput& output,
                                  std::function<int()> columns);

// The styles. Plain lines, for a unit alone or one of several.
std::unique_ptr<RunView> PlainView(const UnitOutput& output);
// A terminal's status lines above the two progress bars: a unit alone.
std::unique_ptr<RunView> BarsView(const UnitOutput& output, std::function<int()> columns);
// A terminal's line on the board: one of several units.
std::unique_ptr<RunView> BoardLineView(const UnitOutput& output);
// --json events, for a unit alone or one of several.
std::unique_ptr<RunView> JsonView(const UnitOutput& output);

// The message box as its line reads: after "error: " for the error-icon style.
std::string BoxLine(std::string_view text, BoxStyle style);

// What a console user does where the box `text` speaks of the dialog or of
// its choices ("click on the Start button"); "" for any other box.
std::string ConsoleAdvice(std::string_view text);

// `text` as whole lines that are safe on a terminal: a unit's reply shown in
// a status line may hold any byte.
std::string DisplayLines(std::string_view text);

}  // namespace halvex::console
