// A serial line in virtual time between CSerialPort and an in-process peer
// (the simulated unit). As the device provider of a port, it serves the one
// port name it was given; bytes written reach the peer at the virtual instant
// they are on the line, bytes the peer sends become waiting at the instant it
// sends them, and every byte in both directions is recorded with its time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_device.h"
#include "serial/virtual_clock.h"

namespace halvex {

class VirtualLine;

// The far end of the line.
class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // The peer's own line speed; bytes cross the line intact only when both
  // ends use the same speed.
  virtual uint32_t Baud() const = 0;
  // A byte from the updater arrives at `at_us` (already garbled when the
  // speeds differ). Returns false when the peer does not take it (its input
  // stalls): the updater's write then times out short.
  virtual bool Receive(uint64_t at_us, uint8_t byte) = 0;
  // Lets the peer send, through VirtualLine::PeerSend, whatever it has due up
  // to `now_us`. Called before every look at the updater's input queue.
  virtual void Advance(uint64_t now_us, VirtualLine& line) = 0;
};

// What a byte that crosses between different speeds turns into. Deterministic,
// so traces reproduce; never the byte sent.
uint8_t GarbleByte(uint8_t byte, uint32_t from_baud, uint32_t to_baud);

struct WireEvent {
  // kGone: the updater's device went away (VirtualLine::DieAfter).
  enum Kind : uint8_t { kToUnit, kToUpdater, kOpen, kClose, kGone };
  uint64_t at_us;
  Kind kind;
  uint8_t byte;   // for kToUnit / kToUpdater: as sent by that end
  uint32_t baud;  // the sender's speed; for kOpen the port's speed
};

class VirtualLine final : public DeviceProvider {
 public:
  // The clock must be the one the port pauses on, for times to agree.
  VirtualLine(VirtualClock& clock, LinePeer& peer, std::string port_name = "\\\\.\\COM1");
  ~VirtualLine() override;

  // DeviceProvider: serves `port_name` only, one open at a time.
  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override;

  // Bytes take 10 bit-times each way at the current speed, and a write
  // returns when its bytes are on the line. Off by default, so tests see the
  // exact pauses of the protocol.
  void SetRealLineTime(bool on) { real_line_time_ = on; }
  bool real_line_time() const { return real_line_time_; }
  // The transmission time of n bytes at `baud`, in microseconds (0 when line time is off).
  uint64_t LineTimeUs(uint32_t n, uint32_t baud) const;

  // The updater's device goes away, as an adapter pulled out does, once the
  // unit has taken `bytes` bytes from it (counted from the line's start): a
  // write that carries more ends short there. From then on the device moves
  // nothing, its input count gives kDeviceGone, bytes on their way to the
  // updater are lost, and opening it again fails with "no such device".
  void DieAfter(uint64_t bytes) { die_after_ = bytes; }
  bool dead() const { return written_ >= die_after_; }
  // Bytes the updater handed to Write after a call of the device had told it
  // that the device was gone.
  uint64_t bytes_after_death() const { return bytes_after_death_; }

  // Refuse the next settings of this kind, to exercise Open's result codes.
  void FailNextEventMask() { fail_event_mask_ = true; }
  void FailNextTimeouts() { fail_timeouts_ = true; }
  void FailNextLineSettings() { fail_line_settings_ = true; }

  // The peer sends bytes starting at `at_us` (not before now); they become
  // waiting for the updater one by one as they cross the line. Lost when the
  // updater's port is closed at that time.
  void PeerSend(uint64_t at_us, const uint8_t* data, size_t n);
  void PeerSend(uint64_t at_us, std::string_view text) {
    PeerSend(at_us, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  bool port_open() const { return device_ != nullptr; }
  uint32_t port_baud() const;
  // Every byte and every open and close, in time order.
  const std::vector<WireEvent>& trace() const { return trace_; }
  // The bytes that went to the unit, as a string (handy in assertions).
  std::string BytesToUnit() const;
  // The count asked by every Read of the updater, in order.
  const std::vector<uint32_t>& read_requests() const { return read_requests_; }
  // Recording every byte costs memory on long campaigns; on by default.
  void SetRecordTrace(bool on) { record_trace_ = on; }
  VirtualClock& clock() { return clock_; }

 private:
  class Device;
  friend class Device;
  struct Pending {
    uint64_t at_us;
    uint8_t byte;
    uint32_t baud;  // the peer's speed when it sent the byte
  };
  void DeliverDue(uint64_t now_us);
  void Record(const WireEvent& event);
  // Notes the death (once) at `at_us`; what was waiting for the updater is lost.
  void Die(uint64_t at_us);

  VirtualClock& clock_;
  LinePeer& peer_;
  std::string port_name_;
  bool real_line_time_ = false;
  bool fail_event_mask_ = false, fail_timeouts_ = false, fail_line_settings_ = false;
  Device* device_ = nullptr;         // the open device, owned by its CSerialPort
  std::deque<Pending> in_flight_;    // peer bytes not yet at the updater
  std::deque<uint8_t> input_queue_;  // bytes waiting at the updater
  uint64_t peer_line_free_us_ = 0;   // when the peer's transmitter is free again
  bool record_trace_ = true;
  uint64_t written_ = 0;  // bytes the unit took from the updater
  uint64_t die_after_ = UINT64_MAX;
  bool died_ = false;
  bool death_told_ = false;  // a call of the device has said it is gone
  uint64_t bytes_after_death_ = 0;
  std::vector<WireEvent> trace_;
  std::vector<uint32_t> read_requests_;
};

}  // namespace halvex
