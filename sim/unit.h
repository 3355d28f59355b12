// The simulated HalvexA: the unit's side of the protocol as a byte-stream
// state machine in time (microseconds), with a 16 MiB NOR flash, independent
// of how bytes reach it. In-process it is the LinePeer of a VirtualLine (see
// rigs/virtual_rig.h); PtyServer serves it on a pty in real time.
//
// Its life: asleep at 9600 baud after power-on; "F2276" starts a session, in
// which it answers 'e' from one second later on, and every command of the set
// after that; 'X' ends the session, "Z97" ends it and boots (normal firmware
// when the section 0 home holds a complete one, else the boot loader); either
// way it is back asleep at 9600. A power loss (FaultPlan) silences it until
// PowerCycle().
//
// Answers it chooses where the protocol leaves it open: "H0" in normal
// operation answers "No"; an erase command whose complement does not match
// erases nothing and gets no answer; erase progress bytes are '.'; 'R' answers
// upper-case hexadecimal; a partial command is dropped after 500 ms without
// its next byte; "G39" is carried out only by normal firmware that copies.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/virtual_line.h"
#include "sim/config.h"
#include "sim/flash.h"
#include "sim/oracle.h"
#include "sim/served_unit.h"

namespace halvex::sim {

class SimUnit final : public ServedUnit {
 public:
  explicit SimUnit(const UnitConfig& config);

  // LinePeer. Receive must be called in time order; it returns false while
  // the unit's input stalls (FaultPlan), never while it is without power.
  uint32_t Baud() const override { return baud_; }
  bool Receive(uint64_t at_us, uint8_t byte) override;
  void Advance(uint64_t now_us, VirtualLine& line) override;

  // ServedUnit. The session is over once the unit was told 'X' or "Z97".
  std::string TakeOutput(uint64_t now_us) override;
  uint64_t NextOutputUs() const override;
  bool SessionBegan() const override { return !commands_.empty(); }
  bool SessionOver() const override;

  // Switches the power off (if still on) and on again: asleep at 9600 baud,
  // registers cleared, in normal operation when the section 0 home holds a
  // complete firmware, else in the boot loader. Flash and counts stay.
  void PowerCycle();
  // The unit as repaired: no fault of its plan applies from now on. (Bytes
  // it was to send unasked are dropped by the next PowerCycle.)
  void ClearFaults();

  // The oracle's view, computed now (compares the flash with this build's images).
  OracleReport Report() const;

  bool powered() const { return powered_; }
  Mode mode() const { return mode_; }
  const std::vector<ReceivedCommand>& commands() const { return commands_; }
  const NorFlash& flash() const { return flash_; }
  NorFlash& flash() { return flash_; }  // for tests that damage it
  const UnitConfig& config() const { return config_; }

 private:
  enum class Session : uint8_t { kAsleep, kWaking, kAwake };
  struct OutByte {
    uint64_t at_us;
    uint8_t byte;
  };
  // Part of an answer, sent `after_us` after the answer's start.
  struct Piece {
    uint64_t after_us;
    std::string bytes;
  };

  void Frame(uint64_t at_us, uint8_t byte);
  void Execute(uint64_t at_us, const std::string& text);
  // The progress of an erase command and its 'K', having erased the sectors.
  std::vector<Piece> Erase(const std::string& text);
  void Copy();
  void StoreData(uint8_t byte);
  std::string HexText(uint32_t address, uint32_t n) const;
  // Sends the answer `at_us` plus the latency on, as the fault (if any) makes it.
  void Answer(uint64_t at_us, std::vector<Piece> pieces, const CommandFault* fault);
  void Schedule(uint64_t at_us, std::string_view bytes);
  // The fault for this command, counting it for every fault it matches.
  const CommandFault* MatchFault(const std::string& text);
  void PowerOff();
  // Back to 9600 baud and asleep, registers cleared, nothing more to send.
  void Reset();
  void Boot();
  // Mode and identity as the flash's firmware gives them.
  void StartFirmware();
  Content AreaContent(AreaId id) const;

  UnitConfig config_;
  NorFlash flash_;
  uint32_t fpga_area_;
  uint32_t sw_revision_;
  Mode mode_;
  bool copies_;

  bool powered_ = true;
  uint32_t baud_;
  Session session_ = Session::kAsleep;
  uint64_t awake_at_us_ = 0;
  bool muted_ = false;
  uint32_t address_ = 0, second_address_ = 0, length_ = 0;

  std::string partial_;  // a command still waiting for its bytes
  size_t partial_length_ = 0;
  uint64_t last_byte_us_ = 0;
  uint32_t data_left_ = 0;  // download bytes still to come
  uint32_t data_address_ = 0;

  std::deque<OutByte> output_;  // in time order
  bool stall_started_ = false;
  uint64_t stall_until_us_ = 0;
  std::vector<uint32_t> fault_matches_;  // per FaultPlan::commands entry

  std::vector<ReceivedCommand> commands_;
  uint64_t bytes_received_ = 0;
  uint64_t data_bytes_received_ = 0;
  uint64_t ignored_bytes_ = 0;
};

}  // namespace halvex::sim
