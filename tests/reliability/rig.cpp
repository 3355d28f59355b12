/*
 * Wraps each device the inner provider opens so that the tap sees every write, read and input
 * count. The tap's running byte count decides when the device vanishes and which writes are
 * dropped. Constructing the wrapper registers it with the tap and destroying it clears that, which
 * is how port_open() follows the port. Wrote keeps the count, the last lone byte, an optional
 * record of each write and the last 32 bytes. Rig builds the clock, unit and line before the tap,
 * which refers to the line.
 */
#include "tests/reliability/rig.h"

#include <algorithm>

#include "protocol/commands.h"

namespace halvex::reliability {

class WireTap::Device final : public SerialDevice {
 public:
  Device(WireTap& tap, std::unique_ptr<SerialDevice> inner) : tap_(tap), inner_(std::move(inner)) {
    tap_.open_ = this;
  }
  ~Device() override { tap_.open_ = nullptr; }

  bool SetEventMask(uint32_t mask) override { return inner_->SetEventMask(mask); }
  bool SetTimeouts(const Timeouts& timeouts) override { return inner_->SetTimeouts(timeouts); }
  bool SetLineSettings(const LineSettings& settings) override {
    return inner_->SetLineSettings(settings);
  }
  uint32_t Write(const uint8_t* data, uint32_t n) override {
    // Asked before Wrote moves the count, so a write is judged by the span it starts at.
    bool lost = tap_.Lost(n);
    tap_.Wrote(data, n);
    // Asked after counting, so the write that reaches the unplug point is itself refused: with
    // UnplugAfter(10), a 4-byte write at 8 brings the count to 12 and returns 0.
    if (tap_.unplugged()) return 0;
    return lost ? n : inner_->Write(data, n);
  }
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    return tap_.unplugged() ? 0 : inner_->Read(buffer, n);
  }
  int32_t BytesWaiting() override {
    return tap_.unplugged() ? kDeviceGone : inner_->BytesWaiting();
  }

 private:
  WireTap& tap_;
  std::unique_ptr<SerialDevice> inner_;
};

std::unique_ptr<SerialDevice> WireTap::Open(const std::string& name, std::string* reason) {
  if (unplugged()) {
    if (reason) *reason = "no such device";
    return nullptr;
  }
  std::unique_ptr<SerialDevice> inner = inner_.Open(name, reason);
  if (!inner) return nullptr;
  return std::make_unique<Device>(*this, std::move(inner));
}

bool WireTap::ended_with_abort() const {
  return last_single_byte_ == static_cast<uint8_t>(cmd::kAbort);
}

void WireTap::Wrote(const uint8_t* data, uint32_t n) {
  constexpr size_t kHead = 8;
  constexpr size_t kTail = 32;
  if (keep_writes_) {
    writes_.push_back(
        {written_, n,
         std::string(reinterpret_cast<const char*>(data), std::min<size_t>(n, kHead))});
  }
  written_ += n;
  // Longer writes give -1, so a block whose last byte happens to be 'X' never reads as an abort.
  last_single_byte_ = n == 1 ? data[0] : -1;
  // Only this write's last 32 bytes are appended, then the string is trimmed to 32; for n = 40,
  // from = 8 and 32 bytes go in.
  uint32_t from = n > kTail ? n - static_cast<uint32_t>(kTail) : 0;
  tail_.append(reinterpret_cast<const char*>(data) + from, n - from);
  if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
}

Rig::Rig(const sim::UnitConfig& config) : unit_(config), line_(clock_, unit_, kVirtualPortName) {
  line_.SetRecordTrace(false);  // thousands of runs: the tap keeps what the checks need
}

void CheckingHost::Mark() {
  marks_.resize(events().size(), WireMark{});
  marks_.back() = {tap_.written(), tap_.port_open()};
}

void CheckingHost::Status(std::string_view text, int show) {
  RecordingHost::Status(text, show);
  Mark();
}

bool CheckingHost::StopRequested() {
  return RecordingHost::StopRequested() || (clock_ && clock_->NowUs() >= stop_at_us_);
}

void CheckingHost::ShowMessageBox(std::string_view text, BoxStyle style) {
  RecordingHost::ShowMessageBox(text, style);
  Mark();
}

}  // namespace halvex::reliability
