// The device layer below CSerialPort: one open communications device. One
// implementation per platform (device_posix.cpp, device_win32.cpp, chosen by
// the build) plus the virtual line of the tests. A port is handed its provider
// when it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace halvex {

// The line settings, as the Win32 DCB names them.
struct LineSettings {
  uint32_t baud_rate = 0;
  bool binary = true;            // fBinary
  bool parity_check = false;     // fParity: on for odd or even parity
  uint8_t byte_size = 8;         // ByteSize
  uint8_t parity = 0;            // Parity: 0 none, 1 odd, 2 even
  uint8_t stop_bits = 0;         // StopBits: 0 means one stop bit
  bool dtr_on = false;           // fDtrControl: disabled (held off)
  bool rts_on = false;           // fRtsControl: disabled (held off)
  bool cts_flow = false;         // fOutxCtsFlow
  bool dsr_flow = false;         // fOutxDsrFlow
  bool dsr_sensitivity = false;  // fDsrSensitivity
  bool tx_continue_on_xoff = false;
  bool out_x = false;           // fOutX: XON/XOFF on output
  bool in_x = false;            // fInX: XON/XOFF on input
  bool error_char_on = false;   // fErrorChar
  bool null_discard = false;    // fNull
  bool abort_on_error = false;  // fAbortOnError
  uint16_t xon_lim = 2;
  uint16_t xoff_lim = 4;
  char xon_char = 0x13;
  char xoff_char = 0x19;  // not the usual 0x13: with flow control off they only have to differ
  char error_char = 0;
  char eof_char = 0;
  char evt_char = 0;
};

// Read and write time-outs in milliseconds, as the Win32 COMMTIMEOUTS names them.
struct Timeouts {
  uint32_t read_interval = 0;
  uint32_t read_total_multiplier = 1;
  uint32_t read_total_constant = 20;
  uint32_t write_total_multiplier = 1;
  uint32_t write_total_constant = 20;
};

// What BytesWaiting gives once the device is gone (an adapter unplugged, a
// port switched off): unlike a query that failed (-1), it is final.
inline constexpr int32_t kDeviceGone = -2;

// One open device; closing happens in the destructor. A device that is gone
// stays gone: from the call that found it out on, writes and reads move
// nothing and return at once, and BytesWaiting gives kDeviceGone.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Each returns false when the device refuses the setting.
  virtual bool SetEventMask(uint32_t mask) = 0;
  virtual bool SetTimeouts(const Timeouts& timeouts) = 0;
  virtual bool SetLineSettings(const LineSettings& settings) = 0;
  // Writes n bytes; returns once they have left the driver or the write
  // time-out expired, with the count written; 0 when the device failed.
  virtual uint32_t Write(const uint8_t* data, uint32_t n) = 0;
  // Reads up to n bytes; returns what arrived within the read time-out; 0
  // when the device failed.
  virtual uint32_t Read(uint8_t* buffer, uint32_t n) = 0;
  // Received bytes waiting in the input queue, -1 when the query fails, or
  // kDeviceGone. Also clears any pending line-error condition.
  virtual int32_t BytesWaiting() = 0;
};

// A device kept for this process while the object lives, open or not.
class DeviceClaim {
 public:
  virtual ~DeviceClaim() = default;
};

// Opens devices by name.
class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // The opened device, or nullptr with a one-line reason a user can act on
  // ("no such device", "in use by another program", "permission denied ...").
  // A device another process has claimed is in use.
  virtual std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) = 0;
  // Claims the device `name` for this process until the claim is destroyed,
  // across any number of opens and closes (a run closes its port to change
  // the line speed): meanwhile other processes cannot open it. Claims of one
  // process on one device share the hold. nullptr with a reason as for Open
  // when another process has it. The default claims nothing: a provider of
  // devices that only this process can reach needs no claim.
  virtual std::unique_ptr<DeviceClaim> Claim(const std::string& name, std::string* reason);
};

// The provider of this platform's real devices (device_posix.cpp or
// device_win32.cpp). What it keeps between opens is the process's claims, by
// device and under a lock: runs on several threads may share it.
DeviceProvider& PlatformDevices();

// On a pseudo-terminal a write takes no time: its bytes are with the far end
// at once. With this on, the platform's devices make a write on one last as
// long as its bytes would take on a serial line at the speed set (10
// bit-times each), as a serial port's write does: for timing the updater
// against a simulated unit that paces its line. Off by default; set it before
// any device is opened. Windows has no pseudo-terminals: nothing changes there.
void TimeWritesOnPseudoTerminals(bool on);

}  // namespace halvex
