// A line peer for exchange tests: when the bytes it has received end with a
// trigger text, it sends that trigger's answers, each at its own offset from
// the arrival of the trigger's last byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/virtual_line.h"

namespace halvex::testing {

class ScriptedPeer : public LinePeer {
 public:
  struct Answer {
    uint64_t after_us;
    std::string bytes;
  };

  // Every later arrival of `trigger` is answered with `answers`.
  void On(std::string trigger, std::vector<Answer> answers) {
    rules_.push_back({std::move(trigger), std::move(answers)});
  }

  uint32_t Baud() const override { return baud; }
  bool Receive(uint64_t at_us, uint8_t byte) override {
    received.push_back(static_cast<char>(byte));
    for (const Rule& rule : rules_) {
      if (received.ends_with(rule.trigger)) {
        for (const Answer& answer : rule.answers)
          due_.push_back({at_us + answer.after_us, answer.bytes});
      }
    }
    return true;
  }
  void Advance(uint64_t, VirtualLine& line) override {
    for (const Answer& answer : due_) line.PeerSend(answer.after_us, answer.bytes);
    due_.clear();
  }

  uint32_t baud = 9600;
  std::string received;

 private:
  struct Rule {
    std::string trigger;
    std::vector<Answer> answers;
  };
  std::vector<Rule> rules_;
  std::vector<Answer> due_;  // absolute times, not yet handed to the line
};

}  // namespace halvex::testing
