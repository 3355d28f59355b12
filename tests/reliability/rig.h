// The reliability rig: a simulated unit on a virtual line in virtual time, as
// VirtualRig, with a tap between the updater's port and the line. The
// tap counts every byte the updater hands to its port (so a host can note
// where on the wire each status line and box came) and can make the device
// vanish, as a USB adapter pulled out mid-run does. Also a host that notes the
// wire position and port state at each status line and box.
//
// A run handed the rig's surroundings runs against it; one run at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/recording_host.h"
#include "rigs/virtual_rig.h"
#include "serial/serial_device.h"
#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"
#include "sim/unit.h"
#include "tests/common/scratch_dir.h"

namespace halvex::reliability {

// Stands between CSerialPort and the devices of another provider.
class WireTap final : public DeviceProvider {
 public:
  explicit WireTap(DeviceProvider& inner) : inner_(inner) {}

  std::unique_ptr<SerialDevice> Open(const std::string& name, std::string* reason) override;

  // Bytes the updater has handed to Write since the tap was made, taken or not.
  uint64_t written() const { return written_; }
  // The last bytes handed to Write, up to 32 (a copy and "Z97"), oldest first.
  const std::string& tail() const { return tail_; }
  // Whether the last Write handed to the device was the one byte 'X', not
  // the end of some longer write (a block's data) that happens to be 'X'.
  bool ended_with_abort() const;
  bool port_open() const { return open_ != nullptr; }

  // From the moment `bytes` have been written on, the device is gone: writes
  // and reads move nothing, the input count gives kDeviceGone, and opening it
  // again fails with "no such device". Replug() brings it back.
  void UnplugAfter(uint64_t bytes) { unplug_after_ = bytes; }
  void Replug() { unplug_after_ = UINT64_MAX; }
  // The bytes from `first` on, `count` of them, are lost on the line: a write
  // that lies wholly among them reports them written, and nobody gets them.
  void LoseBytes(uint64_t first, uint64_t count) { lost_ = {first, first + count}; }
  bool unplugged() const { return written_ >= unplug_after_; }

  // Every Write handed to the device, when asked to keep them: where it
  // started in the byte count, how long it was and its first bytes.
  struct Write {
    uint64_t at;
    uint32_t size;
    std::string head;  // up to 8 bytes
  };
  void KeepWrites(bool on) { keep_writes_ = on; }
  const std::vector<Write>& writes() const { return writes_; }

 private:
  class Device;
  void Wrote(const uint8_t* data, uint32_t n);
  bool Lost(uint32_t n) const { return written_ >= lost_.first && written_ + n <= lost_.second; }

  DeviceProvider& inner_;
  Device* open_ = nullptr;
  uint64_t written_ = 0;
  std::string tail_;
  int last_single_byte_ = -1;  // of the last Write when it was one byte, else -1
  uint64_t unplug_after_ = UINT64_MAX;
  std::pair<uint64_t, uint64_t> lost_{0, 0};  // from, up to
  bool keep_writes_ = false;
  std::vector<Write> writes_;
};

class Rig {
 public:
  explicit Rig(const sim::UnitConfig& config);
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  sim::SimUnit& unit() { return unit_; }
  WireTap& tap() { return tap_; }
  VirtualClock& clock() { return clock_; }
  const char* port_name() const { return kVirtualPortName; }
  // The rig's clock and its tap, over the line.
  RunSurroundings surroundings() { return {clock_, tap_}; }

 private:
  VirtualClock clock_;
  sim::SimUnit unit_;
  VirtualLine line_;
  WireTap tap_{line_};
};

// Where the wire stood when the host was asked to show something.
struct WireMark {
  uint64_t written;  // bytes the updater had written
  bool port_open;
};

// RecordingHost that notes, for every status line and box, the wire mark.
class CheckingHost : public RecordingHost {
 public:
  CheckingHost(WireTap& tap, Method method) : RecordingHost(method), tap_(tap) {}

  void Status(std::string_view text, int show) override;
  void ShowMessageBox(std::string_view text, BoxStyle style) override;
  // Also true from `stop_at_us` on `clock` on, once StopAt has set it.
  bool StopRequested() override;

  // The user asks the run to stop once `clock` reaches `at_us`.
  void StopAt(VirtualClock& clock, uint64_t at_us) {
    clock_ = &clock;
    stop_at_us_ = at_us;
  }

  // Parallel to events(); filled for status texts and boxes only.
  const std::vector<WireMark>& marks() const { return marks_; }
  const WireTap& tap() const { return tap_; }

 private:
  void Mark();

  WireTap& tap_;
  std::vector<WireMark> marks_;
  VirtualClock* clock_ = nullptr;
  uint64_t stop_at_us_ = UINT64_MAX;
};

// The folder where the runs write their logs.
using testing::CurrentScratchDir;

}  // namespace halvex::reliability
