#include "ui/console/unit_board.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "engine/displayable.h"

namespace halvex::console {
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
// Rows the units' lines leave to the output above them and the cursor's line.
constexpr int kRowsSpared = 4;
// "S1 100%  S0  45%": what a unit's cell shows after its port.
constexpr size_t kCellField = 16;
constexpr char kCellGap[] = "  ";

// Moves up over `n` lines and clears them and all below.
std::string EraseLines(size_t n) {
  return "\x1b[" + std::to_string(n) + "A\r\x1b[J";
}

std::string Percentages(const int percent[2]) {
  char text[32];
  std::snprintf(text, sizeof text, "S1 %3d%%  S0 %3d%%", percent[kSection1], percent[kSection0]);
  return text;
}

// `text` in at most `width` characters, cut after a whole word when one fits.
std::string CutAtWord(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  size_t blank = text.rfind(' ', width);
  return text.substr(0, blank == std::string::npos || blank == 0 ? width : blank);
}

}  // namespace

UnitBoard::UnitBoard(std::ostream& out, std::vector<std::string> ports, bool draw,
                     std::function<int()> columns, std::function<int()> rows)
    : out_(out), draw_(draw), columns_(std::move(columns)), rows_(std::move(rows)) {
  for (const std::string& port : ports) {
    // A link's name is anybody's choice: shown as every other output shows it.
    std::string shown = Displayable(port);
    port_width_ = std::max(port_width_, shown.size());
    units_.push_back({std::move(shown), "", {0, 0}, false});
  }
}

void UnitBoard::Print(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = EraseDrawn();
  text += lines;
  if (drawn_) text += LinesText();
  out_ << text;
  out_.flush();
}

void UnitBoard::SetStatus(size_t unit, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (units_[unit].ended || units_[unit].status == text) return;
  units_[unit].status = text;
  Redraw();
}

void UnitBoard::SetPercent(size_t unit, Section section, int percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  percent = std::clamp(percent, 0, 100);
  if (units_[unit].percent[section] == percent) return;
  units_[unit].percent[section] = percent;
  Redraw();
}

void UnitBoard::SetOutcome(size_t unit, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  units_[unit].status = text;
  units_[unit].ended = true;
  Redraw();
}

void UnitBoard::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  drawn_ = false;
  draw_ = false;
}

void UnitBoard::Redraw() {
  if (!draw_) return;
  std::string text = EraseDrawn();
  out_ << text << LinesText();
  out_.flush();
  drawn_ = true;
}

std::string UnitBoard::EraseDrawn() const {
  return drawn_ ? EraseLines(lines_drawn_) : "";
}

std::string UnitBoard::LinesText() {
  int width = columns_ ? columns_() : kDefaultColumns;
  if (width <= 0) width = kDefaultColumns;
  int rows = rows_ ? rows_() : kDefaultRows;
  if (rows <= 0) rows = kDefaultRows;
  // Never as wide as the terminal, so that no line wraps and the erase that
  // moves up finds them all; never so many that they scroll off the screen.
  const size_t room = static_cast<size_t>(width - 1);
  const size_t max_lines = static_cast<size_t>(std::max(rows - kRowsSpared, 1));
  std::vector<std::string> lines;
  if (units_.size() <= max_lines) {
    for (const Unit& unit : units_) lines.push_back(UnitLine(unit, room));
  } else {
    lines = CompactLines(room, max_lines);
  }
  std::string text;
  for (std::string& line : lines) {
    if (line.size() > room) line.resize(room);
    text += line + "\n";
  }
  lines_drawn_ = lines.size();
  return text;
}

// "/dev/ttyUSB0  S1 100%  S0  45%  Status: Erasing 3".
std::string UnitBoard::UnitLine(const Unit& unit, size_t room) const {
  std::string line = unit.port;
  line.resize(port_width_, ' ');
  line += kCellGap + Percentages(unit.percent) + kCellGap;
  for (char c : unit.status) {
    auto byte = static_cast<unsigned char>(c);
    line += IsPrintable(byte) ? c : '?';  // a unit's reply may hold any byte
    if (line.size() >= room) break;
  }
  return line;
}

// "/dev/ttyUSB0  S1 100%  S0  45%", or "/dev/ttyUSB0  connection failed"
// once its run has ended; all cells as wide.
std::string UnitBoard::UnitCell(const Unit& unit) const {
  std::string cell = unit.port;
  cell.resize(port_width_, ' ');
  cell += kCellGap;
  cell += unit.ended ? CutAtWord(unit.status, kCellField) : Percentages(unit.percent);
  cell.resize(port_width_ + std::size(kCellGap) - 1 + kCellField, ' ');
  return cell;
}

// As many cells a line as fit in `room` columns, in the units' order; when
// more lines than `max_lines` would be needed, the last one tells how many
// units are not shown.
std::vector<std::string> UnitBoard::CompactLines(size_t room, size_t max_lines) const {
  const size_t gap = std::size(kCellGap) - 1;
  const size_t cell_width = port_width_ + gap + kCellField;
  const size_t per_line = std::max<size_t>((room + gap) / (cell_width + gap), 1);
  size_t shown = units_.size();
  if ((shown + per_line - 1) / per_line > max_lines) shown = (max_lines - 1) * per_line;
  std::vector<std::string> lines;
  for (size_t i = 0; i < shown; ++i) {
    if (i % per_line == 0) {
      lines.emplace_back();
    } else {
      lines.back() += kCellGap;
    }
    lines.back() += UnitCell(units_[i]);
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  if (shown < units_.size()) {
    lines.push_back("and " + std::to_string(units_.size() - shown) + " more units");
  }
  return lines;
}

}  // namespace halvex::console
