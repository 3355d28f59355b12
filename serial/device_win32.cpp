// The Win32 communications device: synchronous CreateFileA/ReadFile/WriteFile
// on a COM port, configured with SetCommState and SetCommTimeouts.
#include <windows.h>

#include <charconv>
#include <string_view>
#include <system_error>

#include "serial/serial_device.h"

namespace halvex {
namespace {

std::string SystemReason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such port";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "in use by another program, or access denied";
    default:
      return "cannot open the port (Windows error " + std::to_string(error) + ")";
  }
}

class Win32Device final : public SerialDevice {
 public:
  explicit Win32Device(HANDLE handle) : handle_(handle) {}
  ~Win32Device() override { CloseHandle(handle_); }

  bool SetEventMask(uint32_t mask) override { return SetCommMask(handle_, mask) != 0; }

  bool SetTimeouts(const Timeouts& t) override {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = t.read_interval;
    timeouts.ReadTotalTimeoutMultiplier = t.read_total_multiplier;
    timeouts.ReadTotalTimeoutConstant = t.read_total_constant;
    timeouts.WriteTotalTimeoutMultiplier = t.write_total_multiplier;
    timeouts.WriteTotalTimeoutConstant = t.write_total_constant;
    return SetCommTimeouts(handle_, &timeouts) != 0;
  }

  bool SetLineSettings(const LineSettings& s) override {
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.baud_rate;
    dcb.fBinary = s.binary;
    dcb.fParity = s.parity_check;
    dcb.fOutxCtsFlow = s.cts_flow;
    dcb.fOutxDsrFlow = s.dsr_flow;
    dcb.fDtrControl = s.dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = s.dsr_sensitivity;
    dcb.fTXContinueOnXoff = s.tx_continue_on_xoff;
    dcb.fOutX = s.out_x;
    dcb.fInX = s.in_x;
    dcb.fErrorChar = s.error_char_on;
    dcb.fNull = s.null_discard;
    dcb.fRtsControl = s.rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = s.abort_on_error;
    dcb.XonLim = s.xon_lim;
    dcb.XoffLim = s.xoff_lim;
    dcb.ByteSize = s.byte_size;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stop_bits;
    dcb.XonChar = s.xon_char;
    dcb.XoffChar = s.xoff_char;
    dcb.ErrorChar = s.error_char;
    dcb.EofChar = s.eof_char;
    dcb.EvtChar = s.evt_char;
    return SetCommState(handle_, &dcb) != 0;
  }

  uint32_t Write(const uint8_t* data, uint32_t n) override {
    DWORD written = 0;
    if (!WriteFile(handle_, data, n, &written, nullptr)) return written;
    return written;
  }

  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, n, &got, nullptr)) return got;
    return got;
  }

  int32_t BytesWaiting() override {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return -1;
    return static_cast<int32_t>(status.cbInQue);
  }

 private:
  HANDLE handle_;
};

// "\\.\COMn" for a port named "COMn" or "\\.\COMn" (any case, n from 1 to
// 255); "" for any other name: a UNC path, a named pipe or a file would open
// as well, and a run would write the protocol into it.
std::string ComDevicePath(std::string_view name) {
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  if (name.size() < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' ||
      (name[2] | 0x20) != 'm' || name[3] == '0') {
    return "";
  }
  std::string_view digits = name.substr(3);
  int number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1 || number > 255) {
    return "";
  }
  return "\\\\.\\COM" + std::to_string(number);
}

class Win32Devices final : public DeviceProvider {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override {
    std::string path = ComDevicePath(name);
    if (path.empty()) {
      if (reason) *reason = "not a COM port (COM1, \\\\.\\COM1)";
      return nullptr;
    }
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (reason) *reason = SystemReason(GetLastError());
      return nullptr;
    }
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
      CloseHandle(handle);
      if (reason) *reason = "not a serial device";
      return nullptr;
    }
    return std::make_unique<Win32Device>(handle);
  }
};

}  // namespace

DeviceProvider& PlatformDevices() {
  static Win32Devices devices;
  return devices;
}

}  // namespace halvex
