// CSerialPort: the updater's one channel to the unit. Opens and configures the
// line (8 data bits, one stop bit, parity by mode, no flow control, short fixed
// time-outs), writes with the fixed pause after every write, reads, and reports
// the waiting input count. It opens its devices through the provider and
// pauses on the clock it was made with, which the exchanges built on it use
// too. Used by one thread; every call blocks for its pauses and time-outs.
//
// Two things cut its waits short. A device that goes away under the open port
// (unplugged, switched off) is remembered: from then on the port writes,
// reads and waits for nothing. And the run's stop request, when it has given
// one, is asked by every wait over the port (Pause, the exchanges' reply and
// drain waits), which then ends at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/clock.h"
#include "serial/serial_device.h"

namespace halvex {

// Open results; the run does not act on them.
enum OpenResult : int32_t {
  kOpenOk = 0,
  kOpenEventMaskFailed = 1,
  kOpenTimeoutsFailed = 2,
  kOpenLineSettingsFailed = 4,
  kOpenDeviceFailed = 8,
  kOpenNoName = 16,
};

// The pause after a write of n requested bytes, in milliseconds:
// floor(min((n - 1) * 50 + 150, 1000) / 8). It follows the byte count only,
// never the line speed.
uint32_t WritePauseMs(uint32_t n);

class CSerialPort {
 public:
  // The system clock and this platform's devices.
  CSerialPort() : CSerialPort(SystemClock(), PlatformDevices()) {}
  // Both must outlive the port.
  CSerialPort(Clock& clock, DeviceProvider& devices) : clock_(clock), devices_(devices) {}
  ~CSerialPort() { Close(); }
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Closes any open device, then opens `name` at `baud_rate` with parity mode
  // 0 none, 1 odd, 2 even (anything else acts as 0). Returns one OpenResult;
  // the port is open only on kOpenOk. The whole name is kept and opened, however long.
  // The first open of a name claims the device for as long as the port object
  // lives (see DeviceProvider::Claim), so that no other program takes it
  // while the port is closed between two opens.
  int32_t Open(const char* name, uint32_t baud_rate, uint32_t parity_mode);
  // Harmless on a closed port. The device stays claimed.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // Write of one byte, with its pause.
  uint32_t PutByte(uint8_t byte);
  // Writes n bytes, then pauses WritePauseMs(n) whether or not anything was
  // written. Returns the count written (0 on a closed port). Once the device
  // is gone it writes nothing and does not pause.
  uint32_t Write(const uint8_t* data, uint32_t n);
  // A Read of one byte; 0 when nothing came.
  uint8_t GetByte();
  // One read of up to n bytes within the read time-out (n + 20 ms). No pause.
  uint32_t Read(uint8_t* buffer, uint32_t n);
  // Received bytes waiting; 0 on a closed port, when the query fails or once
  // the device is gone.
  int32_t BytesWaiting();

  // True once the device went away under the open port; until the next Open.
  bool gone() const { return gone_; }
  // `stop_requested` is asked by every wait over this port from now on; an
  // empty one ends the asking (a stop already seen stays seen).
  void SetStopRequest(std::function<bool()> stop_requested) {
    stop_request_ = std::move(stop_requested);
  }
  // True once the stop request said so; it stays true.
  bool StopRequested();
  // The device is gone or a stop was asked for: the waits end at once.
  bool Interrupted() { return gone_ || StopRequested(); }
  // Sleeps `ms` unless interrupted, looking at the stop request and at the
  // device every kPauseSliceMs. False when it ended early.
  bool Pause(uint32_t ms);

  // The clock every pause of this port, and of the exchanges over it, takes.
  Clock& clock() const { return clock_; }
  const std::string& name() const { return name_; }
  // Why the last Open failed to open the device ("" after a success).
  const std::string& open_failure() const { return open_failure_; }

 private:
  Clock& clock_;
  DeviceProvider& devices_;
  std::string name_;
  std::unique_ptr<SerialDevice> handle_;  // null while closed
  std::unique_ptr<DeviceClaim> claim_;    // of the device named name_, once opened
  std::string open_failure_;
  bool gone_ = false;
  std::function<bool()> stop_request_;
  bool stop_seen_ = false;
};

// The line settings Open applies, for the device layers' tests. Its
// time-outs are Timeouts' own.
LineSettings LineSettingsFor(uint32_t baud_rate, uint32_t parity_mode);

}  // namespace halvex
