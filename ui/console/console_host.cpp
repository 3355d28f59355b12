#include "ui/console/console_host.h"

#include <algorithm>
#include <cstdio>

namespace halvex::console {
namespace {

// Moves up over the two bar lines and clears them and all below.
constexpr char kEraseBars[] = "\x1b[2A\r\x1b[J";
constexpr int kDefaultColumns = 80;
constexpr int kLabelWidth = 36;  // "Section 0 Download Progress - 100%" and a blank or two
constexpr int kMaxBarWidth = 40;
constexpr int kMinBarWidth = 10;
constexpr char kNoLog[] = "No log for this run: ";

// `text` as whole lines that are safe on a terminal: a unit's reply shown in
// a status line may hold any byte.
std::string DisplayLines(std::string_view text) {
  std::string shown = Displayable(text);
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  return shown;
}

const char* DefaultLabel(Section section) {
  return section == kSection1 ? "Section 1 Download Progress" : "Section 0 Download Progress";
}

}  // namespace

ConsoleHost::ConsoleHost(std::ostream& out, OutputStyle style, int method,
                         std::function<int()> columns)
    : out_(out), style_(style), method_(method), columns_(std::move(columns)) {
  labels_[kSection0] = DefaultLabel(kSection0);
  labels_[kSection1] = DefaultLabel(kSection1);
}

void ConsoleHost::Status(std::string_view text, int show) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (style_ == OutputStyle::kJson) {
    Emit(Event("status").Text("text", text).Number("show", show).Line());
  }
  LoggingHost::Status(text, show);
}

void ConsoleHost::ShowStatus(std::string_view text) {
  status_line_ = text;
  if (OnBoardLine()) {
    board_->SetStatus(unit_, text);
  } else if (style_ != OutputStyle::kJson) {
    PrintLines(text);
  }
}

void ConsoleHost::SetStatusLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (style_ == OutputStyle::kJson) {
    Emit(Event("status_line").Text("text", text).Line());
  } else if (OnBoardLine()) {
    board_->SetStatus(unit_, text);
  } else if (text != status_line_) {
    // The transfer sets the same line every fifth block: shown once.
    PrintLines(text);
  }
  status_line_ = text;
}

void ConsoleHost::SetProgressLabel(Section section, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  labels_[section] = text;
  switch (style_) {
    case OutputStyle::kJson:
      Emit(Event("label").Number("section", section).Text("text", text).Line());
      break;
    case OutputStyle::kTerminal:
      if (!board_) RedrawBars();  // a unit's line shows the percentage alone
      break;
    case OutputStyle::kPlain:
      if (text != printed_labels_[section]) {
        printed_labels_[section] = text;
        PrintLines(text);
      }
      break;
  }
}

void ConsoleHost::SetProgressPosition(Section section, int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  positions_[section] = std::clamp(position, 0, 100);
  if (style_ == OutputStyle::kJson) {
    Emit(Event("progress").Number("section", section).Number("position", position).Line());
  } else if (OnBoardLine()) {
    board_->SetPercent(unit_, section, position);
  } else if (style_ == OutputStyle::kTerminal) {
    RedrawBars();
  }
}

void ConsoleHost::ShowMessageBox(std::string_view text, BoxStyle style) {
  std::lock_guard<std::mutex> lock(mutex_);
  box_text_ = text;
  if (style_ == OutputStyle::kJson) {
    Emit(Event("box")
             .Text("style", style == BoxStyle::kError ? "error" : "plain")
             .Text("text", text)
             .Line());
    return;
  }
  // The bars stay as the run left them; the box comes after them.
  bars_drawn_ = false;
  PrintLines(style == BoxStyle::kError ? "error: " + std::string(text) : std::string(text));
}

std::string ConsoleHost::box_text() {
  std::lock_guard<std::mutex> lock(mutex_);
  return box_text_;
}

void ConsoleHost::LogUnavailable(std::string_view why) {
  Notice(kNoLog + std::string(why));
}

void ConsoleHost::Notice(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (style_ == OutputStyle::kJson) {
    Emit(Event("notice").Text("text", text).Line());
  } else {
    PrintLines(text);
  }
}

void ConsoleHost::JoinBoard(UnitBoard& board, size_t index, std::string port) {
  std::lock_guard<std::mutex> lock(mutex_);
  board_ = &board;
  unit_ = index;
  port_ = std::move(port);
}

JsonLine ConsoleHost::Event(std::string_view name) const {
  JsonLine line(name);
  if (board_) line.Text("port", port_);
  return line;
}

void ConsoleHost::Emit(const std::string& text) {
  if (board_) {
    board_->Print(text);
    return;
  }
  out_ << text;
  out_.flush();
}

void ConsoleHost::PrintLines(std::string_view text) {
  if (board_) {
    const std::string lines = DisplayLines(text);
    std::string prefixed;
    for (std::string_view rest = lines; !rest.empty();) {
      size_t end = rest.find('\n') + 1;
      prefixed += Displayable(port_) + ": " + std::string(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    Emit(prefixed);
  } else if (bars_drawn_) {
    Emit(kEraseBars + DisplayLines(text) + BarsText());
  } else {
    Emit(DisplayLines(text));
  }
}

void ConsoleHost::RedrawBars() {
  Emit((bars_drawn_ ? kEraseBars : "") + BarsText());
  bars_drawn_ = true;
}

std::string ConsoleHost::BarsText() const {
  int width = columns_ ? columns_() : kDefaultColumns;
  if (width <= 0) width = kDefaultColumns;
  // Section 1 above section 0, as in the dialog.
  return BarLine(kSection1, width) + "\n" + BarLine(kSection0, width) + "\n";
}

// "Section 1 Download Progress - 45%   [##################......................]",
// never as wide as the terminal, so that it never wraps and the erase that
// moves up two lines finds it.
std::string ConsoleHost::BarLine(Section section, int width) const {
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

}  // namespace halvex::console
