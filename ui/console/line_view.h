// LineView: what the plain view and a terminal's bars share. Status lines,
// message boxes, notices and the images not written are printed as lines of
// their own, and each status line once: the transfer sets the same one
// every fifth block.
#pragma once

#include <string>
#include <string_view>

#include "ui/console/run_view.h"

namespace halvex::console {

class LineView : public RunView {
 public:
  void Status(std::string_view text, int show) override {
    if (show != 1) return;
    status_line_ = text;
    PrintLine(text);
  }
  void StatusLine(std::string_view text) override {
    if (text != status_line_) PrintLine(text);
    status_line_ = text;
  }
  void MessageBox(std::string_view text, BoxStyle style) override {
    PrintLine(BoxLine(text, style));
    const std::string advice = ConsoleAdvice(text);
    if (!advice.empty()) PrintLine(advice);
  }
  void Notice(std::string_view text) override { PrintLine(text); }
  void Skipped(std::string_view lines) override {
    if (!lines.empty()) PrintLine(lines);
  }
  // The labels and bars of the dialog: the console shows the image being
  // written instead (Writing).
  void ProgressLabel(Section, std::string_view) override {}
  void ProgressPosition(Section, int) override {}

 protected:
  // Prints `text` as whole lines that are safe on a terminal.
  virtual void PrintLine(std::string_view text) = 0;

 private:
  std::string status_line_;  // what the status line shows now
};

}  // namespace halvex::console
