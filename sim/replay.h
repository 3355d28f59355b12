// The replayed unit: a unit that answers as a traced unit answered. A support
// trace (base/trace_format.h) becomes a plain list of exchanges, each one
// write of the updater's (a command's first byte, the rest of it, or a block
// of data) with the bytes the updater read after it, before its next write.
//
// The unit walks the list. Each byte that comes must be the next byte the
// trace shows sent (a write of more than 16 bytes is compared by its length
// and byte sum when it is whole); once a write has come whole, its answers go
// out after the delays the trace shows, measured from the write's last byte,
// at the line speed the trace shows then (so it follows the speed change).
// The first byte that differs, or a write that comes too early or too late
// when timing is checked, is the departure: the unit records where, what
// was expected and what came, and from then on says nothing.
//
// Bytes the updater read before its first write are not replayed: nothing
// anchors their time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/trace_format.h"
#include "sim/config.h"
#include "sim/served_unit.h"

namespace halvex::sim {

// Bytes the updater read, `after_us` after the write they follow.
struct TracedAnswer {
  uint64_t after_us = 0;
  std::string bytes;
  uint32_t baud = 0;  // the line speed then
};

struct Exchange {
  uint32_t line_number = 0;  // of the write in the trace file
  uint64_t at_us = 0;        // the write's time in the trace
  bool data = false;         // more than 16 bytes: compared by length and sum
  std::string bytes;         // unless data
  uint32_t length = 0, sum = 0;
  uint32_t baud = 0;  // the line speed the write was made at
  std::vector<TracedAnswer> answers;
};

struct ReplayScript {
  trace::Header header;
  std::vector<Exchange> exchanges;
  uint32_t first_baud = 9600;  // the line speed before the first write
  std::string outcome;         // how the traced run ended; "" when the trace does not say
};

// The trace as a list of exchanges. False, with why, when it shows no write.
bool MakeReplayScript(const trace::Trace& trace, ReplayScript* script, std::string* error);
// ReadTraceFile, then MakeReplayScript.
bool LoadReplayScript(const std::string& path, ReplayScript* script, std::string* error);

struct ReplayTiming {
  // Answers go out this much before their traced time (never before the
  // write they follow has come whole): over a pty, or for a trace made in
  // real time, the updater then finds them where it found them when traced.
  uint64_t answer_lead_us = 0;
  // Whether a write that comes earlier or later than the trace shows, after
  // the write before it, is a departure; by how much it may differ: a fixed
  // part and a share (percent) of the traced gap.
  bool check_timing = false;
  uint64_t tolerance_us = 0;
  uint32_t tolerance_percent = 0;
};

struct Departure {
  size_t exchange = 0;  // from 0; the count of exchanges matched before it
  uint32_t line_number = 0;
  std::string expected;  // for people: "\"L000800\"", "data 4096 bytes, sum 0x0007a3f1"
  std::string came;
};

class ReplayUnit final : public ServedUnit {
 public:
  ReplayUnit(ReplayScript script, ReplayTiming timing);

  // LinePeer and ServedUnit.
  uint32_t Baud() const override;
  bool Receive(uint64_t at_us, uint8_t byte) override;
  void Advance(uint64_t now_us, VirtualLine& line) override;
  std::string TakeOutput(uint64_t now_us) override;
  uint64_t NextOutputUs() const override;
  bool SessionBegan() const override { return began_; }
  bool SessionOver() const override { return complete(); }

  // The updater's run has ended: if the trace shows more, that is the
  // departure (nothing more came).
  void RunEnded();

  size_t matched() const { return next_; }
  size_t total() const { return script_.exchanges.size(); }
  bool complete() const { return !departure_ && next_ == script_.exchanges.size(); }
  const std::optional<Departure>& departure() const { return departure_; }
  const ReplayScript& script() const { return script_; }
  // One line: "replay: N exchanges matched", or where the updater departed
  // from the trace, what was expected and what came.
  std::string Verdict() const;

 private:
  struct Out {
    uint64_t at_us;
    std::string bytes;
    uint32_t baud;
  };
  void Depart(uint64_t at_us, std::string expected, std::string came);
  bool TimingDeparts(uint64_t at_us);
  void Matched(uint64_t at_us);

  ReplayScript script_;
  ReplayTiming timing_;
  size_t next_ = 0;                 // the exchange expected
  uint32_t got_ = 0;                // its bytes come so far
  uint32_t sum_ = 0;                // and their sum
  uint64_t first_byte_us_ = 0;      // when its first byte came
  uint64_t previous_first_us_ = 0;  // when the write before it began
  bool began_ = false;
  std::deque<Out> output_;  // in time order
  uint64_t last_out_us_ = 0;
  std::optional<Departure> departure_;
  uint64_t departed_at_us_ = kNever;
  std::string came_bytes_;  // what came of a write that departed, while it comes
  bool showing_came_ = false;
};

}  // namespace halvex::sim
