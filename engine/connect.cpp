// Steps 3 and 4: waking the unit at 9600 baud and moving the line to the
// chosen speed.
#include "engine/messages.h"
#include "engine/phases.h"
#include "protocol/exchanges.h"
#include "serial/exchange.h"

namespace halvex {
namespace {

constexpr uint32_t kWakeBaud = 9600;
constexpr uint32_t kNoParity = 0;

// The run goes on when the port does not open: the link check then finds no
// unit. The line only tells the user why.
void OpenPort(RunState& run, uint32_t baud) {
  if (run.port.Open(run.port_name.c_str(), baud, kNoParity) != kOpenOk) {
    run.host.Status(
        FormatText(text::kPortOpenFailed, run.port_name.c_str(), run.port.open_failure().c_str()),
        1);
  }
}

}  // namespace

StepResult ConnectAt9600(RunState& run) {
  OpenPort(run, kWakeBaud);
  DrainInput(run.port);
  SendCommand(cmd::kWake, run.port);
  run.host.Status(text::kConnecting, 1);
  run.port.clock().SleepMs(cmd::kWakeSettleMs);
  DrainInput(run.port);  // whatever the unit said to "F2276"
  if (!CheckLink(run.port)) {
    return RunEnd{RunOutcome::kConnectionFailed, EndOrder::kCloseBox, "", text::kConnectFailedBox,
                  BoxStyle::kError};
  }
  return std::nullopt;
}

StepResult ChangeSpeed(RunState& run) {
  SendCommand(cmd::SetSpeed(run.line_speed), run.port);
  run.host.Status(text::kSettingSpeed, 1);
  run.port.Close();
  PumpMessage();
  run.port.clock().SleepMs(cmd::kReopenPauseMs);
  OpenPort(run, run.line_speed);
  for (int i = 0; i < cmd::kWakeBytes; ++i) run.port.PutByte(static_cast<uint8_t>(cmd::kLinkCheck));
  // Takes up the unit's answers to the wake bytes; never fails the run by itself.
  Reply answer = ReadAnswer(run.port, cmd::kWakeReplyLen);
  for (int reads = 1; reads < cmd::kWakeReadsMax && !answer.Is(cmd::kOk); ++reads) {
    answer = ReadAnswer(run.port, cmd::kWakeReplyLen);
  }
  DrainInput(run.port);
  if (!CheckLink(run.port)) {
    return RunEnd{RunOutcome::kConnectionFailed, EndOrder::kAbortCloseBox, "",
                  text::kSpeedFailedBox, BoxStyle::kError};
  }
  run.host.Status(text::kConnected, 1);
  return std::nullopt;
}

}  // namespace halvex
