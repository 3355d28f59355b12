// The unit's side of a run as a script of timed bytes: what the engine
// fuzzer feeds a run, and what make_engine_seeds records from the simulated
// unit. A script is a list of records, each four bytes of delay in
// microseconds after the previous record (the first after the run's start),
// big-endian, one byte of length, and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host.h"
#include "serial/virtual_line.h"

namespace halvex::fuzz {

struct TimedBytes {
  uint64_t at_us;
  std::string bytes;
};

// The method and line speed an engine fuzzer input starts with, in one byte:
// bit 0 the method, bits 1 and 2 the speed.
struct RunChoice {
  Method method;
  uint32_t speed;
};
RunChoice ChoiceOf(uint8_t byte);
uint8_t ChoiceByte(Method method, uint32_t speed);

// Reads records until the input ends; a record cut short ends the script.
std::vector<TimedBytes> ParseScript(const uint8_t* data, size_t size);
// The records of `sent` (pieces longer than 255 bytes are split).
std::string WriteScript(const std::vector<TimedBytes>& sent);

// A unit that says the script's bytes at their times, at whatever speed the
// updater's port runs, and takes every byte it is sent.
class ScriptedUnit final : public LinePeer {
 public:
  explicit ScriptedUnit(std::vector<TimedBytes> script) : script_(std::move(script)) {}
  // The line it is on, for its speed; set before the run.
  void Attach(const VirtualLine* line) { line_ = line; }

  uint32_t Baud() const override;
  bool Receive(uint64_t, uint8_t) override { return true; }
  void Advance(uint64_t now_us, VirtualLine& line) override;

 private:
  std::vector<TimedBytes> script_;
  size_t next_ = 0;
  const VirtualLine* line_ = nullptr;
};

}  // namespace halvex::fuzz
