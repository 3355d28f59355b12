// The updater's side of a scripted exchange with the simulated unit, made of
// the exchange primitives, for the tests on the virtual line and on a pty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/commands.h"
#include "serial/clock.h"
#include "serial/exchange.h"

namespace halvex::sim::testing {

// ReadReply of up to n bytes, as text (which may hold any byte).
inline std::string ReadText(CSerialPort& port, int32_t n) {
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  int32_t count = ReadReply(buffer.data(), port, n);
  return std::string(buffer.data(), static_cast<size_t>(count));
}

// A command, then its reply of up to n bytes.
inline std::string Ask(CSerialPort& port, std::string_view command, int32_t n) {
  SendCommand(command, port);
  return ReadText(port, n);
}

// "F2276", the updater's second, and the input drained: the unit is awake.
inline void Wake(CSerialPort& port) {
  SendCommand(cmd::kWake, port);
  port.clock().SleepMs(cmd::kWakeSettleMs);
  DrainInput(port);
}

// The speed change as the updater makes it: the command, the port closed, the
// pause, the port opened again at `reopen_baud`. Returns Open's result.
inline int32_t ChangeSpeed(CSerialPort& port, uint32_t baud, uint32_t reopen_baud) {
  SendCommand(cmd::SetSpeed(baud), port);
  std::string name = port.name();
  port.Close();
  port.clock().SleepMs(cmd::kReopenPauseMs);
  return port.Open(name.c_str(), reopen_baud, 0);
}

}  // namespace halvex::sim::testing
