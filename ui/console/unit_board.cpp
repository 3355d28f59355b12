#include "ui/console/unit_board.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "engine/displayable.h"

namespace halvex::console {
namespace {

constexpr int kDefaultColumns = 80;

// Moves up over `n` lines and clears them and all below.
std::string EraseLines(size_t n) {
  return "\x1b[" + std::to_string(n) + "A\r\x1b[J";
}

}  // namespace

UnitBoard::UnitBoard(std::ostream& out, std::vector<std::string> ports, bool draw,
                     std::function<int()> columns)
    : out_(out), draw_(draw), columns_(std::move(columns)) {
  for (const std::string& port : ports) {
    // A link's name is anybody's choice: shown as every other output shows it.
    std::string shown = Displayable(port);
    port_width_ = std::max(port_width_, shown.size());
    units_.push_back({std::move(shown), "", {0, 0}, false});
  }
}

void UnitBoard::Print(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = drawn_ ? EraseLines(units_.size()) : "";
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
  out_ << (drawn_ ? EraseLines(units_.size()) : "") << LinesText();
  out_.flush();
  drawn_ = true;
}

std::string UnitBoard::LinesText() const {
  int width = columns_ ? columns_() : kDefaultColumns;
  if (width <= 0) width = kDefaultColumns;
  std::string text;
  for (const Unit& unit : units_) text += UnitLine(unit, width) + "\n";
  return text;
}

// "/dev/ttyUSB0  S1 100%  S0  45%  Status: Erasing 3", never as wide as the
// terminal, so that it never wraps and the erase that moves up finds it.
std::string UnitBoard::UnitLine(const Unit& unit, int width) const {
  char percentages[32];
  std::snprintf(percentages, sizeof percentages, "  S1 %3d%%  S0 %3d%%  ", unit.percent[kSection1],
                unit.percent[kSection0]);
  std::string line = unit.port;
  line.resize(port_width_, ' ');
  line += percentages;
  for (char c : unit.status) {
    auto byte = static_cast<unsigned char>(c);
    line += IsPrintable(byte) ? c : '?';  // a unit's reply may hold any byte
  }
  size_t room = static_cast<size_t>(std::max(width - 1, 0));
  if (line.size() > room) line.resize(room);
  return line;
}

}  // namespace halvex::console
