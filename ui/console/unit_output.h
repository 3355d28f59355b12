// UnitOutput: where everything shown of one unit goes. A unit alone writes
// to the program's output as it is; one of several writes through the
// board they share, each line after the unit's port and each --json event
// with a "port" field. A small value, copied freely; the stream or the
// board must outlive every copy.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "ui/console/json.h"
#include "ui/console/unit_board.h"

namespace halvex::console {

class UnitOutput {
 public:
  // The one unit of a run, on `out`.
  explicit UnitOutput(std::ostream& out) : out_(&out) {}
  // Unit `index` of those on `board`, its port as the user named it.
  UnitOutput(UnitBoard& board, size_t index, std::string port);

  // Whole lines, each after the unit's port on a board, written and flushed
  // before it returns. They are written as given: text from outside must
  // be made safe for a terminal first.
  void PrintLines(std::string_view lines) const;
  // {"event":`name`}, and the unit's port when on a board.
  Json Event(std::string_view name) const;
  // One event as one line.
  void PrintEvent(const Json& event) const;

  // The unit's board and its index there; nullptr for a unit alone.
  UnitBoard* board() const { return board_; }
  size_t index() const { return index_; }
  // What starts each of its lines on a board ("/dev/ttyUSB1: ", safe for a
  // terminal); "" for a unit alone.
  const std::string& prefix() const { return prefix_; }

 private:
  void Write(std::string_view text) const;

  std::ostream* out_ = nullptr;
  UnitBoard* board_ = nullptr;
  size_t index_ = 0;
  std::string port_;
  std::string prefix_;
};

}  // namespace halvex::console
