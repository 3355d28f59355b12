// UnitBoard: where the hosts of several units updated at once print, one
// stream shared whole line by whole line. On a terminal it also keeps the
// units' lines in place below everything printed: one line per unit (the
// port, its section 1 and section 0 percentages and its last status line)
// while they fit the terminal's rows with a few to spare; beyond that a
// compact view of several units per line (the port and the percentages, or
// the outcome once its run has ended), cut short by a count of the units not
// shown when even that does not fit. Thread-safe: every operation completes,
// output flushed, before it returns.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/reports.h"

namespace halvex::console {

class UnitBoard {
 public:
  // `ports` as the user named them, in command-line order. `draw`: keep the
  // units' lines in place (a terminal), `columns` and `rows` giving its size
  // (80 by 24 when empty or unknown). `out` must outlive the board.
  UnitBoard(std::ostream& out, std::vector<std::string> ports, bool draw,
            std::function<int()> columns = nullptr, std::function<int()> rows = nullptr);

  // Prints whole lines above the units' lines.
  void Print(std::string_view lines);
  // The unit's line shows `text` (its last status line) and the percentages.
  void SetStatus(size_t unit, std::string_view text);
  void SetPercent(size_t unit, Section section, int percent);
  // The unit's run has ended: its line shows `text` (its outcome) from now
  // on, whatever else it is told.
  void SetOutcome(size_t unit, std::string_view text);
  // From now on the units' lines stay as they are and printing goes below them.
  void Close();

 private:
  struct Unit {
    std::string port;  // made safe for a terminal
    std::string status;
    int percent[2] = {0, 0};
    bool ended = false;
  };
  std::string UnitLine(const Unit& unit, size_t room) const;
  std::string UnitCell(const Unit& unit) const;
  std::vector<std::string> CompactLines(size_t room, size_t max_lines) const;
  // The units' lines for the terminal's size; `lines_drawn_` counts them.
  std::string LinesText();
  std::string EraseDrawn() const;
  void Redraw();

  std::mutex mutex_;
  std::ostream& out_;
  std::vector<Unit> units_;
  bool draw_;
  std::function<int()> columns_;
  std::function<int()> rows_;
  size_t port_width_ = 0;
  bool drawn_ = false;      // the units' lines end the output
  size_t lines_drawn_ = 0;  // how many they are
};

}  // namespace halvex::console
