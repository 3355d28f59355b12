// Interrupted updates: a complete run is cut at the start of every command it
// sends, inside every command of several bytes, and at the start and in the
// middle of blocks spread over every transfer, either by the unit's power
// failing or by the line going away (the adapter pulled out). The unit is then
// switched off and on, and a second run on the same unit, with the same
// method and speed, must end in success with every image in place and the
// unit bootable. Both runs keep every promise of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"

namespace halvex::reliability {
namespace {

// The complete runs that are cut, between them both write modes, both unit
// modes and every phase.
struct Reference {
  const char* name;
  const char* preset;
  Method method;
  uint32_t speed;
  bool fpga_due;
  bool normal_42307;  // firmware 042307 holding old images: everything due, via scratch
};
const Reference kReferences[] = {
    {"fresh unit, boot loader, everything direct", "fresh-unit", kMethodAuto, 115200, true, false},
    {"old firmware, normal, everything direct", "old-firmware", kMethodAuto, 57600, true, false},
    {"current unit forced, via scratch", "current-unit", kMethodForce, 230400, true, false},
    {"firmware 042307, everything via scratch", "current-unit", kMethodAuto, 14400, true, true},
};

sim::UnitConfig ConfigOf(const Reference& reference) {
  sim::UnitConfig config = sim::Preset(reference.preset);
  if (reference.normal_42307) {
    config.sw_revision = 0x042307;
    config.section0 = config.fpga = config.rx = config.tx = config.ntx = sim::Content::kOld;
  }
  config.erase_step_ms = 5;
  return config;
}

// How many bytes a command takes on the line, from its letter.
size_t CommandBytes(char letter) {
  switch (letter) {
    case 'F':
      return 5;
    case 'B':
    case 'A':
    case 'a':
    case 'L':
    case 'S':
      return 7;
    case 'H':
      return 2;
    case 'Z':
    case 'G':
      return 3;
    default:
      return 1;
  }
}

struct CutPoint {
  uint64_t after_bytes;  // the unit takes this many bytes, then the cut
  std::string where;
};

// Blocks of each transfer at which to cut: its first, its last and evenly
// spaced ones between.
constexpr size_t kBlocksPerTransfer = 3;

// The cut points of a complete run, from the writes it made.
std::vector<CutPoint> CutPoints(const std::vector<WireTap::Write>& writes) {
  struct Block {
    uint64_t address_at;  // its "A%06X"
    uint64_t data_at;
    uint32_t size;
    int transfer;
  };
  std::vector<CutPoint> points;
  std::vector<Block> blocks;
  int transfer = -1;
  bool after_block = false;  // the last thing sent was a block (or the length before the last)
  std::string previous;
  for (size_t i = 0; i < writes.size(); ++i) {
    const WireTap::Write& w = writes[i];
    char letter = w.head[0];
    size_t bytes = CommandBytes(letter);
    std::string text = w.head.substr(0, 1);
    if (bytes > 1 && i + 1 < writes.size()) text += writes[i + 1].head;
    bool block = letter == 'A' && i + 3 < writes.size() && writes[i + 2].head == "D";
    if (block) {
      if (!after_block) ++transfer;
      blocks.push_back({w.at, writes[i + 3].at, writes[i + 3].size, transfer});
      i += 3;  // the address's rest, "D", the data
      after_block = true;
      continue;
    }
    after_block = after_block && letter == 'L';
    if (bytes > 1) ++i;  // the command's rest
    // Of a row of the same command (the twenty wake bytes) its first and last.
    bool repeated = text == previous && i + 1 < writes.size() && writes[i + 1].head == w.head;
    previous = text;
    if (repeated) continue;
    points.push_back({w.at, "before " + text});
    if (std::string_view("FBSGZ").find(letter) != std::string_view::npos) {
      points.push_back({w.at + 1, "inside " + text});  // a command that changes the unit, cut
    }
  }
  for (int t = 0; t <= transfer; ++t) {
    std::vector<const Block*> in;
    for (const Block& b : blocks) {
      if (b.transfer == t) in.push_back(&b);
    }
    size_t chosen = std::min(kBlocksPerTransfer, in.size());
    for (size_t k = 0; k < chosen; ++k) {
      size_t index = chosen == 1 ? 0 : k * (in.size() - 1) / (chosen - 1);
      const Block& b = *in[index];
      std::string name = "block " + std::to_string(index + 1) + " of " + std::to_string(in.size()) +
                         " of transfer " + std::to_string(t + 1);
      points.push_back({b.address_at, "before " + name});
      points.push_back({b.data_at + b.size / 2, "in the middle of " + name});
    }
  }
  return points;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "    " + line + "\n";
  return text;
}

#ifndef HALVEX_RELIABILITY_SAMPLE
#define HALVEX_RELIABILITY_SAMPLE 1
#endif
// Every point, or every n-th one where runs cost more (under the sanitizers).
constexpr size_t kSample = HALVEX_RELIABILITY_SAMPLE;

class Interruption : public ::testing::TestWithParam<size_t> {};

TEST_P(Interruption, EveryCutIsRecoveredByTheNextRun) {
  const Reference& reference = kReferences[GetParam()];
  CurrentScratchDir dir;

  std::vector<WireTap::Write> writes;
  {
    Rig rig(ConfigOf(reference));
    rig.tap().KeepWrites(true);
    CheckedRun clean = RunChecked(rig, reference.method, reference.speed);
    ASSERT_EQ(clean.outcome, RunOutcome::kSuccess) << Lines(clean.violations);
    ASSERT_TRUE(clean.violations.empty()) << Lines(clean.violations);
    writes = rig.tap().writes();
  }
  std::vector<CutPoint> points;
  std::vector<CutPoint> all = CutPoints(writes);
  for (size_t i = 0; i < all.size(); i += kSample) points.push_back(all[i]);

  int recovered = 0, power_losses = 0, unseen_copies = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const CutPoint& point = points[i];
    // Every other cut is the power failing, the rest the line going away.
    bool power = i % 2 == 0;
    sim::UnitConfig config = ConfigOf(reference);
    if (power) config.faults.power_loss_after_bytes = point.after_bytes;
    Rig rig(config);
    if (!power) rig.tap().UnplugAfter(point.after_bytes);
    power_losses += power;
    std::string cut = std::string(power ? "power lost " : "line lost ") + point.where +
                      " (after byte " + std::to_string(point.after_bytes) + ")";

    CheckedRun first = RunChecked(rig, reference.method, reference.speed);
    EXPECT_TRUE(first.violations.empty()) << cut << ", first run:\n" << Lines(first.violations);
    rig.unit().PowerCycle();
    rig.tap().Replug();
    if (first.outcome == RunOutcome::kSuccess) {
      // Cut after the last command that matters: the unit must hold it all,
      // unless the cut took the copy, which nothing after "G39" can show.
      sim::OracleReport report = rig.unit().Report();
      std::vector<std::string> missing = CheckDelivered(report, reference.fpga_due);
      bool unseen = !missing.empty() && !UnseenCopyFailure(report, config.mode, first.log).empty();
      if (unseen) missing = CheckDelivered(report, reference.fpga_due, false);
      unseen_copies += unseen;
      EXPECT_TRUE(missing.empty()) << cut << ", first run:\n" << Lines(missing);
    }

    CheckedRun second = RunChecked(rig, reference.method, reference.speed);
    std::vector<std::string> broken = second.violations;
    if (second.outcome != RunOutcome::kSuccess) {
      broken.push_back(std::string("the second run ended in ") + OutcomeName(second.outcome));
    } else {
      for (std::string& missing : CheckDelivered(rig.unit().Report(), reference.fpga_due)) {
        broken.push_back(std::move(missing));
      }
    }
    EXPECT_TRUE(broken.empty()) << cut << ", second run:\n" << Lines(broken);
    recovered += broken.empty();
  }
  std::printf(
      "interruptions: %s: %zu points (%d power losses, %zu lines lost), %d recovered; %d first "
      "runs reported success over a copy the cut took\n",
      reference.name, points.size(), power_losses, points.size() - power_losses, recovered,
      unseen_copies);
  EXPECT_EQ(static_cast<size_t>(recovered), points.size());
}

INSTANTIATE_TEST_SUITE_P(References, Interruption,
                         ::testing::Range<size_t>(0, std::size(kReferences)));

}  // namespace
}  // namespace halvex::reliability
