// Steps 3 and 4: waking the unit at 9600 baud and moving the line to the
// chosen speed.
#include <string>

#include "base/text.h"
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

constexpr uint32_t kWakeBaud = 9600;
constexpr uint32_t kNoParity = 0;

// The run goes on when the port does not open at first: the link check then
// finds no unit. The line only tells the user why.
void OpenPort(RunState& run, uint32_t baud) {
  if (run.port.Open(run.port_name.c_str(), baud, kNoParity) != kOpenOk) {
    std::string line =
        FormatText(text::kPortOpenFailed, run.port_name.c_str(), run.port.open_failure().c_str());
    run.host.Status(line, 1);
    run.host.PortUnavailable(line);
  }
}

RunEnd SpeedFailed() {
  return {RunOutcome::kConnectionFailed, EndOrder::kAbortCloseBox, "", text::kSpeedFailedBox,
          BoxStyle::kError};
}

}  // namespace

StepResult ConnectAt9600(RunState& run) {
  OpenPort(run, kWakeBaud);
  DrainInput(run.port);
  SendCommand(cmd::kWake, run.port);
  run.host.Status(text::kConnecting, 1);
  run.port.Pause(cmd::kWakeSettleMs);
  DrainInput(run.port);  // whatever the unit said to "F2276"
  if (StepResult end = Interrupted(run, ConnectionLost())) return end;
  bool linked = CheckLink(run.port);
  if (StepResult end = Interrupted(run, ConnectionLost())) return end;
  if (!linked) return ConnectionLost();
  return std::nullopt;
}

StepResult ChangeSpeed(RunState& run) {
  SendCommand(cmd::SetSpeed(run.line_speed), run.port);
  run.host.Status(text::kSettingSpeed, 1);
  if (run.port.gone()) return Interrupted(run, SpeedFailed());
  run.port.Close();
  PumpMessage();
  // Not cut short by a stop: the 'X' that ends a stopped run must find the
  // unit at its new speed. A stop is looked at once the port is open again.
  run.port.clock().SleepMs(cmd::kReopenPauseMs);
  OpenPort(run, run.line_speed);
  // Without its port the run cannot even tell the unit 'X'.
  if (!run.port.IsOpen()) return SpeedFailed();
  for (int i = 0; i < cmd::kWakeBytes && !run.port.Interrupted(); ++i) {
    run.port.PutByte(static_cast<uint8_t>(cmd::kLinkCheck));
  }
  // Takes up the unit's answers to the wake bytes; never fails the run by itself.
  Reply answer = ReadAnswer(run.port, cmd::kWakeReplyLen);
  for (int reads = 1; reads < cmd::kWakeReadsMax && !answer.Is(cmd::kOk) && !run.port.Interrupted();
       ++reads) {
    answer = ReadAnswer(run.port, cmd::kWakeReplyLen);
  }
  DrainInput(run.port);
  if (StepResult end = Interrupted(run, SpeedFailed())) return end;
  bool linked = CheckLink(run.port);
  if (StepResult end = Interrupted(run, SpeedFailed())) return end;
  if (!linked) return SpeedFailed();
  run.host.Status(text::kConnected, 1);
  return std::nullopt;
}

}  // namespace halvex
