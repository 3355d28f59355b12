/*
 * Sends one unit's output either straight to its stream, flushed after each write, or to the
 * shared board, where each line gets the port prefix and each event gains a port field.
 */
#include "ui/console/unit_output.h"

#include "engine/displayable.h"

namespace halvex::console {

UnitOutput::UnitOutput(UnitBoard& board, size_t index, std::string port)
    : board_(&board), index_(index), port_(std::move(port)), prefix_(Displayable(port_) + ": ") {}

void UnitOutput::PrintLines(std::string_view lines) const {
  if (!board_) {
    Write(lines);
    return;
  }
  std::string prefixed;
  for (std::string_view rest = lines; !rest.empty();) {
    size_t end = rest.find('\n');
    // A last line without '\n' is still prefixed and kept whole, so "a\nb" becomes "P: a\nP: b".
    end = end == std::string_view::npos ? rest.size() : end + 1;
    prefixed += prefix_;
    prefixed += rest.substr(0, end);
    rest.remove_prefix(end);
  }
  Write(prefixed);
}

Json UnitOutput::Event(std::string_view name) const {
  Json event = JsonEvent(name);
  if (board_) event["port"] = JsonText(port_);
  return event;
}

void UnitOutput::PrintEvent(const Json& event) const {
  Write(JsonLine(event));
}

void UnitOutput::Write(std::string_view text) const {
  if (board_) {
    board_->Print(text);
    return;
  }
  *out_ << text;
  out_->flush();
}

}  // namespace halvex::console
