// CSerialPort: the updater's one channel to the unit. Opens and configures the
// line (8 data bits, one stop bit, parity by mode, no flow control, short fixed
// time-outs), writes with the fixed pause after every write, reads, and reports
// the waiting input count. It opens its devices through the provider and
// pauses on the clock it was made with, which the exchanges built on it use
// too. Used by one thread; every call blocks for its pauses and time-outs.
#pragma once

#include <cstdint>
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
  // written. Returns the count written (0 on a closed port).
  uint32_t Write(const uint8_t* data, uint32_t n);
  // A Read of one byte; 0 when nothing came.
  uint8_t GetByte();
  // One read of up to n bytes within the read time-out (n + 20 ms). No pause.
  uint32_t Read(uint8_t* buffer, uint32_t n);
  // Received bytes waiting; 0 on a closed port or when the query fails.
  int32_t BytesWaiting();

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
};

// The line settings Open applies, for the device layers' tests. Its
// time-outs are Timeouts' own.
LineSettings LineSettingsFor(uint32_t baud_rate, uint32_t parity_mode);

}  // namespace halvex
