/*
 * Simulates the updater's end of a serial line in virtual time. The Device handed out by Open
 * turns each Write, Read and BytesWaiting into clock advances and exchanges with the LinePeer.
 * Before any look at the input queue, the peer is advanced to the present and every byte due by
 * then is delivered. Peer bytes wait in in_flight_, in arrival order, and move to input_queue_
 * only while a device is open and the line is alive.
 */
#include "serial/virtual_line.h"

#include <algorithm>
#include <utility>

namespace halvex {
namespace {

constexpr uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

}  // namespace

// Flips bits with a fixed nonzero mask, so the result always differs from the byte sent and the
// same byte always garbles the same way; both speeds are ignored.
uint8_t GarbleByte(uint8_t byte, uint32_t /*from_baud*/, uint32_t /*to_baud*/) {
  return static_cast<uint8_t>(byte ^ 0xA5);
}

class VirtualLine::Device final : public SerialDevice {
 public:
  explicit Device(VirtualLine& line) : line_(line) {}
  // The peer and the line catch up to the closing instant first, so bytes due by then still reach
  // the trace before the port stops listening.
  ~Device() override {
    line_.peer_.Advance(line_.clock_.NowUs(), line_);
    line_.DeliverDue(line_.clock_.NowUs());
    line_.device_ = nullptr;
    line_.input_queue_.clear();  // closing the handle discards the driver's queue
    line_.Record({line_.clock_.NowUs(), WireEvent::kClose, 0, baud_});
  }

  // std::exchange clears the flag as it reads it, so a FailNext call fails only the one next
  // setting.
  bool SetEventMask(uint32_t) override { return !std::exchange(line_.fail_event_mask_, false); }
  bool SetTimeouts(const Timeouts&) override { return !std::exchange(line_.fail_timeouts_, false); }
  bool SetLineSettings(const LineSettings& settings) override {
    if (std::exchange(line_.fail_line_settings_, false)) return false;
    baud_ = settings.baud_rate;
    line_.Record({line_.clock_.NowUs(), WireEvent::kOpen, 0, baud_});
    return true;
  }

  uint32_t Write(const uint8_t* data, uint32_t n) override {
    if (line_.dead()) {
      // Counted only when an earlier call already reported the loss; the first call that finds the
      // line dead reports it but does not count.
      if (line_.death_told_) line_.bytes_after_death_ += n;
      TellGone();
      return 0;
    }
    uint64_t start = line_.clock_.NowUs();
    line_.peer_.Advance(start, line_);
    line_.DeliverDue(start);
    for (uint32_t i = 0; i < n; ++i) {
      // The instant the last bit of byte i arrives: with line time on at 115200 baud, byte 0 lands
      // 87 us after start.
      uint64_t at = start + line_.LineTimeUs(i + 1, baud_);
      // dead() turns true once written_ reaches the DieAfter limit, so a write that crosses it
      // stops there, having spent line time only on the bytes that went.
      if (line_.dead()) {
        line_.clock_.AdvanceUs(line_.LineTimeUs(i, baud_));
        TellGone();
        return i;
      }
      uint8_t byte = data[i];
      uint32_t peer_baud = line_.peer_.Baud();
      uint8_t arriving = peer_baud == baud_ ? byte : GarbleByte(byte, baud_, peer_baud);
      if (!line_.peer_.Receive(at, arriving)) {
        // The unit stopped taking bytes: the write times out after 1 ms per byte plus 20 ms.
        line_.clock_.AdvanceUs((uint64_t{n} + 20) * 1000);
        return i;
      }
      line_.Record({at, WireEvent::kToUnit, byte, baud_});
      ++line_.written_;
    }
    line_.clock_.AdvanceUs(line_.LineTimeUs(n, baud_));
    // A write that hands over exactly the last allowed byte succeeds in full; the loss is noted
    // now but reported only by the next call.
    if (line_.dead()) line_.Die(line_.clock_.NowUs());  // the next call finds out
    return n;
  }

  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    line_.read_requests_.push_back(n);
    if (line_.dead()) {
      TellGone();
      return 0;
    }
    uint64_t now = line_.clock_.NowUs();
    line_.peer_.Advance(now, line_);
    line_.DeliverDue(now);
    if (line_.input_queue_.size() < n) {
      // Wait for the n-th byte, at most the read time-out (1 ms per byte plus 20 ms).
      uint64_t deadline = now + (uint64_t{n} + 20) * 1000;
      size_t needed = n - line_.input_queue_.size();
      uint64_t until = deadline;
      // Since in_flight_ is in arrival order, entry needed-1 is the byte that brings the queue to
      // n. Example: n = 4 with one byte waiting gives a deadline 24 ms on and waits for the third
      // byte in flight, if it comes by then.
      if (line_.in_flight_.size() >= needed && line_.in_flight_[needed - 1].at_us <= deadline) {
        until = line_.in_flight_[needed - 1].at_us;
      }
      line_.clock_.AdvanceUs(until - now);
      line_.peer_.Advance(until, line_);
      line_.DeliverDue(until);
    }
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(n, line_.input_queue_.size()));
    for (uint32_t i = 0; i < count; ++i) {
      buffer[i] = line_.input_queue_.front();
      line_.input_queue_.pop_front();
    }
    return count;
  }

  int32_t BytesWaiting() override {
    if (line_.dead()) {
      TellGone();
      return kDeviceGone;
    }
    uint64_t now = line_.clock_.NowUs();
    line_.peer_.Advance(now, line_);
    line_.DeliverDue(now);
    return static_cast<int32_t>(line_.input_queue_.size());
  }

  uint32_t baud() const { return baud_; }

 private:
  void TellGone() {
    line_.Die(line_.clock_.NowUs());
    line_.death_told_ = true;
  }

  VirtualLine& line_;
  uint32_t baud_ = 0;
};

VirtualLine::VirtualLine(VirtualClock& clock, LinePeer& peer, std::string port_name)
    : clock_(clock), peer_(peer), port_name_(std::move(port_name)) {}

VirtualLine::~VirtualLine() = default;

std::unique_ptr<SerialDevice> VirtualLine::Open(const std::string& name, std::string* reason) {
  if (name != port_name_) {
    if (reason) *reason = "no such device";
    return nullptr;
  }
  if (device_) {
    if (reason) *reason = "in use by another program";
    return nullptr;
  }
  if (dead()) {
    if (reason) *reason = "no such device";
    return nullptr;
  }
  // What arrived while nobody had the port open is gone.
  peer_.Advance(clock_.NowUs(), *this);
  DeliverDue(clock_.NowUs());
  auto device = std::make_unique<Device>(*this);
  device_ = device.get();
  return device;
}

uint32_t VirtualLine::port_baud() const {
  return device_ ? device_->baud() : 0;
}

uint64_t VirtualLine::LineTimeUs(uint32_t n, uint32_t baud) const {
  if (!real_line_time_ || baud == 0) return 0;
  // Rounds to the nearest microsecond: 1 byte at 115200 baud is (10,000,000 + 57,600) / 115200 =
  // 87 us.
  return (uint64_t{n} * kBitsPerByte * 1'000'000 + baud / 2) / baud;
}

void VirtualLine::PeerSend(uint64_t at_us, const uint8_t* data, size_t n) {
  uint32_t baud = peer_.Baud();
  // A send cannot start before the peer's earlier bytes have left its transmitter, so back-to-back
  // sends line up rather than overlap.
  uint64_t start = std::max(at_us, peer_line_free_us_);
  for (size_t i = 0; i < n; ++i) {
    uint64_t at = start + LineTimeUs(static_cast<uint32_t>(i + 1), baud);
    // upper_bound places a byte after any due at the same instant, keeping arrival order stable;
    // with line time off, a whole send shares one instant.
    auto pos = std::upper_bound(in_flight_.begin(), in_flight_.end(), at,
                                [](uint64_t t, const Pending& p) { return t < p.at_us; });
    in_flight_.insert(pos, Pending{at, data[i], baud});
    peer_line_free_us_ = at;
  }
}

void VirtualLine::DeliverDue(uint64_t now_us) {
  while (!in_flight_.empty() && in_flight_.front().at_us <= now_us) {
    Pending p = in_flight_.front();
    in_flight_.pop_front();
    Record({p.at_us, WireEvent::kToUpdater, p.byte, p.baud});
    // The byte is traced even when dropped; garbling compares its sending speed with the port's
    // speed now.
    if (!device_ || died_) continue;  // nobody listening: the byte is lost
    input_queue_.push_back(p.baud == device_->baud() ? p.byte
                                                     : GarbleByte(p.byte, p.baud, device_->baud()));
  }
}

void VirtualLine::Die(uint64_t at_us) {
  // Only the first call records kGone; port_baud gives 0 when no device is open.
  if (died_) return;
  died_ = true;
  input_queue_.clear();
  Record({at_us, WireEvent::kGone, 0, port_baud()});
}

void VirtualLine::Record(const WireEvent& event) {
  // Inserted by time, after events at the same instant, because a write records each byte at its
  // arrival time before the clock has moved there.
  if (!record_trace_) return;
  auto pos = std::upper_bound(trace_.begin(), trace_.end(), event.at_us,
                              [](uint64_t t, const WireEvent& e) { return t < e.at_us; });
  trace_.insert(pos, event);
}

// Built from the trace, so it is empty when trace recording is off.
std::string VirtualLine::BytesToUnit() const {
  std::string bytes;
  for (const WireEvent& e : trace_) {
    if (e.kind == WireEvent::kToUnit) bytes.push_back(static_cast<char>(e.byte));
  }
  return bytes;
}

}  // namespace halvex
