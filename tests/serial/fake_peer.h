// A line peer for the serial tests: takes every byte, and sends what the test
// queues for it.
#pragma once

#include <string>

#include "serial/virtual_line.h"

namespace halvex::testing {

class FakePeer : public LinePeer {
 public:
  uint32_t Baud() const override { return baud; }
  bool Receive(uint64_t, uint8_t byte) override {
    if (stalled) return false;
    received.push_back(static_cast<char>(byte));
    return true;
  }
  void Advance(uint64_t, VirtualLine&) override {}

  uint32_t baud = 9600;
  bool stalled = false;
  std::string received;
};

}  // namespace halvex::testing
