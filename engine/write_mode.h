// How a run writes the unit, which its mode decides: the run's state keeps
// it, and an identification reports it.
#pragma once

#include <cstdint>

namespace halvex {

// Direct: section 0 goes straight to its home sectors, blocks of 2048 bytes.
// Scratch: it goes to the scratch area and the unit copies it home, blocks of
// 4096 bytes (for every transfer of the run).
enum class WriteMode { kDirect, kScratch };

// The block length of every transfer in `mode`, in bytes.
constexpr uint32_t BlockLength(WriteMode mode) {
  return mode == WriteMode::kScratch ? 4096 : 2048;
}

}  // namespace halvex
