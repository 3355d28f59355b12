// The Win32 communications device: synchronous CreateFileA/ReadFile/WriteFile
// on a COM port, configured with SetCommState and SetCommTimeouts.
#include <windows.h>

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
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

// The errors of a port that is gone, as drivers differ in saying it: a USB
// adapter pulled out fails ReadFile, WriteFile and ClearCommError with
// ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED or
// ERROR_GEN_FAILURE, a request the removal cut with ERROR_OPERATION_ABORTED,
// and a handle whose device is no more with ERROR_INVALID_HANDLE; some
// drivers say ERROR_DEVICE_NOT_CONNECTED, and those (Wine's among them) that
// pass on a device's I/O error ERROR_NOT_READY. A request failed so moved
// nothing, and the run would end at its next check all the same.
bool GoneError(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

class ClaimHandle;

class Win32Device final : public SerialDevice {
 public:
  // Owns the handle; keeps the port's claim while open.
  Win32Device(HANDLE handle, std::shared_ptr<ClaimHandle> claim)
      : handle_(handle), claim_(std::move(claim)) {}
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

  // A call that fails (the adapter pulled out, the driver's error) moved
  // nothing the caller can count on: it reports 0, never the count the call
  // left behind, so a failed write is never taken for a complete one.
  uint32_t Write(const uint8_t* data, uint32_t n) override {
    DWORD written = 0;
    if (gone_) return 0;
    if (!WriteFile(handle_, data, n, &written, nullptr)) {
      NoteFailure();
      return 0;
    }
    return written;
  }

  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    DWORD got = 0;
    if (gone_) return 0;
    if (!ReadFile(handle_, buffer, n, &got, nullptr)) {
      NoteFailure();
      return 0;
    }
    return got;
  }

  int32_t BytesWaiting() override {
    DWORD errors = 0;
    COMSTAT status{};
    if (gone_) return kDeviceGone;
    if (!ClearCommError(handle_, &errors, &status)) {
      NoteFailure();
      return gone_ ? kDeviceGone : -1;
    }
    return static_cast<int32_t>(status.cbInQue);
  }

 private:
  // After a call failed: whether it failed because the port is gone.
  void NoteFailure() {
    if (GoneError(GetLastError())) gone_ = true;
  }

  HANDLE handle_;
  std::shared_ptr<ClaimHandle> claim_;
  bool gone_ = false;  // once found, for good: see SerialDevice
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

// The claim on a COM port: a named object of the machine's namespace, made by
// one process at a time. A run closes its port to change the speed (the
// unit sees the line as the protocol has it), and the console checks the
// port before the run opens it; another updater that comes then finds the
// object and is turned away. Windows removes it when the process ends.
class ClaimHandle {
 public:
  explicit ClaimHandle(HANDLE handle) : handle_(handle) {}
  ~ClaimHandle() { CloseHandle(handle_); }
  ClaimHandle(const ClaimHandle&) = delete;
  ClaimHandle& operator=(const ClaimHandle&) = delete;

 private:
  HANDLE handle_;
};

// This process's claims, by port: shared by its opens and its holders.
std::shared_ptr<ClaimHandle> TakeClaim(const std::string& path, std::string* reason) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<ClaimHandle>> held;
  std::lock_guard<std::mutex> lock(mutex);
  if (std::shared_ptr<ClaimHandle> claim = held[path].lock()) return claim;
  std::string name = "Global\\HalvexUpdater." + path.substr(4);  // "...COM3"
  HANDLE handle = CreateMutexA(nullptr, FALSE, name.c_str());
  DWORD error = GetLastError();
  if (handle == nullptr || error == ERROR_ALREADY_EXISTS) {
    if (handle) CloseHandle(handle);
    if (reason) {
      *reason = handle || error == ERROR_ACCESS_DENIED ? "in use by another program"
                                                       : SystemReason(error);
    }
    return nullptr;
  }
  auto claim = std::make_shared<ClaimHandle>(handle);
  held[path] = claim;
  return claim;
}

class Win32Claim final : public DeviceClaim {
 public:
  explicit Win32Claim(std::shared_ptr<ClaimHandle> handle) : handle_(std::move(handle)) {}

 private:
  std::shared_ptr<ClaimHandle> handle_;
};

// The claim on the port `name`, with its device path in `path`; nullptr with
// a reason when the name is no COM port's or another process has the port.
std::shared_ptr<ClaimHandle> ClaimPort(const std::string& name, std::string* path,
                                       std::string* reason) {
  *path = ComDevicePath(name);
  if (path->empty()) {
    if (reason) *reason = "not a COM port (COM1, \\\\.\\COM1)";
    return nullptr;
  }
  return TakeClaim(*path, reason);
}

class Win32Devices final : public DeviceProvider {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override {
    std::string path;
    std::shared_ptr<ClaimHandle> claim = ClaimPort(name, &path, reason);
    if (!claim) return nullptr;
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
    return std::make_unique<Win32Device>(handle, std::move(claim));
  }

  std::unique_ptr<DeviceClaim> Claim(const std::string& name, std::string* reason) override {
    std::string path;
    std::shared_ptr<ClaimHandle> claim = ClaimPort(name, &path, reason);
    return claim ? std::make_unique<Win32Claim>(std::move(claim)) : nullptr;
  }
};

}  // namespace

DeviceProvider& PlatformDevices() {
  static Win32Devices devices;
  return devices;
}

void TimeWritesOnPseudoTerminals(bool) {}

}  // namespace halvex
