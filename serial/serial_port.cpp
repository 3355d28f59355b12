#include "serial/serial_port.h"

#include <algorithm>

namespace halvex {
namespace {

// A write keeps the line quiet for a time set by its byte count alone: 150 ms
// for one byte plus 50 ms per further byte, capped at 1000 ms, all divided by 8.
constexpr uint32_t kPauseFirstByte = 150;
constexpr uint32_t kPausePerByte = 50;
constexpr uint32_t kPauseCap = 1000;
constexpr uint32_t kPauseDivisor = 8;

}  // namespace

uint32_t WritePauseMs(uint32_t n) {
  uint64_t scaled = n == 0 ? 0 : uint64_t{n - 1} * kPausePerByte;
  uint64_t total = std::min<uint64_t>(scaled + kPauseFirstByte, kPauseCap);
  return static_cast<uint32_t>(total / kPauseDivisor);
}

LineSettings LineSettingsFor(uint32_t baud_rate, uint32_t parity_mode) {
  LineSettings settings;
  settings.baud_rate = baud_rate;
  bool parity = parity_mode == 1 || parity_mode == 2;
  settings.parity_check = parity;
  settings.parity = parity ? static_cast<uint8_t>(parity_mode) : 0;
  return settings;
}

int32_t CSerialPort::Open(const char* name, uint32_t baud_rate, uint32_t parity_mode) {
  Close();
  open_failure_.clear();
  gone_ = false;
  if (name == nullptr || *name == '\0') {
    open_failure_ = "no port name given";
    return kOpenNoName;
  }
  if (!claim_ || name_ != name) claim_ = devices_.Claim(name, &open_failure_);
  name_ = name;
  if (!claim_) return kOpenDeviceFailed;

  handle_ = devices_.Open(name_, &open_failure_);
  if (!handle_) return kOpenDeviceFailed;

  // All three settings are tried; the result names the last that failed.
  int32_t result = kOpenOk;
  if (!handle_->SetEventMask(0)) result = kOpenEventMaskFailed;
  if (!handle_->SetTimeouts(Timeouts{})) result = kOpenTimeoutsFailed;
  if (!handle_->SetLineSettings(LineSettingsFor(baud_rate, parity_mode))) {
    result = kOpenLineSettingsFailed;
  }
  if (result != kOpenOk) {
    open_failure_ = "the device refused the line settings";
    Close();
  }
  return result;
}

void CSerialPort::Close() {
  handle_.reset();
}

uint32_t CSerialPort::PutByte(uint8_t byte) {
  return Write(&byte, 1);
}

uint32_t CSerialPort::Write(const uint8_t* data, uint32_t n) {
  if (gone_) return 0;
  uint32_t written = 0;
  if (handle_) {
    written = handle_->Write(data, n);
    // A write that came back short may have found the device gone.
    if (written != n) BytesWaiting();
    if (gone_) return written;  // nobody is listening: no pause
  }
  clock_.SleepMs(WritePauseMs(n));
  return written;
}

uint8_t CSerialPort::GetByte() {
  uint8_t byte = 0;
  return Read(&byte, 1) == 1 ? byte : 0;
}

uint32_t CSerialPort::Read(uint8_t* buffer, uint32_t n) {
  if (!handle_ || gone_) return 0;
  uint32_t got = handle_->Read(buffer, n);
  if (got < n) BytesWaiting();  // a short read may have found the device gone
  return got;
}

int32_t CSerialPort::BytesWaiting() {
  if (!handle_ || gone_) return 0;
  int32_t waiting = handle_->BytesWaiting();
  if (waiting == kDeviceGone) gone_ = true;
  return std::max<int32_t>(waiting, 0);
}

bool CSerialPort::StopRequested() {
  if (!stop_seen_ && stop_request_ && stop_request_()) stop_seen_ = true;
  return stop_seen_;
}

bool CSerialPort::Pause(uint32_t ms) {
  return clock_.SleepUnless(ms, [this] {
    BytesWaiting();  // a pause is where a device that went away would go unnoticed
    return Interrupted();
  });
}

}  // namespace halvex
