/*
 * Finishes a run and builds the RunEnd values that steps return when they must stop. A step yields
 * a StepResult, and a filled one holds a RunEnd whose order EndRun replays as a status line, a
 * box, the abort byte and a port close in a fixed sequence. Interrupted checks for a lost port
 * before it checks for a stop request.
 */
#include <string_view>

#include "base/text.h"
#include "engine/messages.h"
#include "engine/run_state.h"
#include "protocol/exchanges.h"

namespace halvex {
namespace {

// An exit's last actions in order: 'S' status line, 'B' message box, 'X' the
// byte 'X' to the unit, 'C' port closed.
std::string_view ActionsOf(EndOrder order) {
  // Each letter is one action, and EndRun performs them in the string's order.
  switch (order) {
    case EndOrder::kBox:
      return "B";
    case EndOrder::kCloseBox:
      return "CB";
    case EndOrder::kAbortCloseBox:
      return "XCB";
    case EndOrder::kStatusAbortCloseBox:
      return "SXCB";
    case EndOrder::kStatusAbortClose:
      return "SXC";
    case EndOrder::kStatusBoxAbortClose:
      return "SBXC";
    case EndOrder::kAbortCloseStatusBox:
      return "XCSB";
    case EndOrder::kAbortCloseStatus:
      return "XCS";
    case EndOrder::kStatusBoxClose:
      return "SBC";
  }
  // An order outside the listed cases falls back to closing the port, then showing the box.
  return "CB";
}

}  // namespace

RunOutcome EndRun(RunState& run, const RunEnd& end) {
  // The cause line, such as the port-gone text, comes before every other action.
  if (!end.cause.empty()) run.host.Status(end.cause, 1);
  for (char action : ActionsOf(end.order)) {
    switch (action) {
      case 'S':
        run.host.Status(end.status, 1);
        break;
      case 'B':
        run.host.ShowMessageBox(end.box, end.style);
        break;
      case 'X':
        run.port.PutByte(static_cast<uint8_t>(cmd::kAbort));
        break;
      case 'C':
        run.port.Close();
        break;
    }
  }
  // Orders without 'C', such as kBox, still end with the port closed.
  run.port.Close();  // every way out leaves the port closed
  return end.outcome;
}

RunEnd Stopped() {
  return {RunOutcome::kStopped, EndOrder::kAbortCloseStatusBox, text::kStopped, text::kStoppedBox,
          BoxStyle::kError};
}

StepResult StopIfRequested(RunState& run) {
  if (run.port.StopRequested()) return Stopped();
  return std::nullopt;
}

// A lost port keeps the step's own failure with the port-gone cause. Otherwise a stop request
// gives Stopped, and with neither the result is empty, so the step goes on.
StepResult Interrupted(RunState& run, RunEnd failure) {
  if (run.port.gone()) {
    failure.cause = text::kPortGone;
    return failure;
  }
  return StopIfRequested(run);
}

RunEnd ConnectionLost() {
  return {RunOutcome::kConnectionFailed, EndOrder::kCloseBox, "", text::kConnectFailedBox,
          BoxStyle::kError};
}

std::string ChecksumErrorLine(const std::string& what, const ChecksumAnswer& answer,
                              uint32_t expected) {
  // A parsed value means a mismatch, an empty reply means the sum never came, and any other reply
  // is quoted with its bytes escaped.
  if (answer.value) {
    return FormatText(text::kChecksumMismatch, what.c_str(), *answer.value, expected);
  }
  if (answer.reply.count == 0) return FormatText(text::kChecksumMissing, what.c_str(), expected);
  return FormatText(text::kChecksumUnreadable, what.c_str(),
                    Escaped(answer.reply.view(), EscapeStyle::kQuoted).c_str(), expected);
}

}  // namespace halvex
