// Several runs in one process, each with surroundings of its own: three units
// on their own virtual lines and clocks, updated on three threads at once.
// Each run must be exactly what that unit alone would have seen: the same
// log, the same bytes on its wire at the same (virtual) instants, the same
// outcome and the same flash.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/recording_host.h"
#include "engine/run_update.h"
#include "rigs/virtual_rig.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

// One unit and what its run left.
struct UnitRun {
  std::unique_ptr<VirtualRig> rig;
  std::unique_ptr<RecordingHost> host;
  RunOutcome outcome = RunOutcome::kInternalError;
  std::string log_name;
};

struct UnitCase {
  const char* name;
  sim::UnitConfig config;
  RunOutcome outcome;
};

sim::UnitConfig SilentAfterSpeedChange() {
  sim::UnitConfig config = sim::Preset("current-unit");
  config.faults.commands.push_back(Fault("B", 0, sim::FaultKind::kMute));
  return config;
}

std::array<UnitCase, 3> Cases() {
  return {{{"current", sim::Preset("current-unit"), RunOutcome::kSuccess},
           {"fresh", sim::Preset("fresh-unit"), RunOutcome::kSuccess},
           {"silent", SilentAfterSpeedChange(), RunOutcome::kConnectionFailed}}};
}

// Every event on the unit's wire, with its time, folded into one number
// (FNV-1a): equal for two runs only when their wires carried the same bytes
// at the same instants.
uint64_t WireDigest(const VirtualLine& line) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (value >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  for (const WireEvent& event : line.trace()) {
    mix(event.at_us);
    mix(event.kind);
    mix(event.byte);
    mix(event.baud);
  }
  return hash;
}

std::string ReadLog(const std::string& name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

UnitRun Prepare(const UnitCase& c, const std::string& log_name) {
  UnitRun run;
  run.rig = std::make_unique<VirtualRig>(c.config);
  run.host = std::make_unique<RecordingHost>(kMethodAuto);
  run.log_name = log_name;
  return run;
}

void Update(UnitRun& run) {
  run.outcome =
      RunUpdate(*run.host, run.rig->port_name(), 230400, run.rig->surroundings(run.log_name));
  run.host->CloseLog();
}

TEST(SeveralUnits, ThreeRunsOnThreeThreadsEachAsItWouldHaveGoneAlone) {
  CurrentScratchDir dir;
  const std::array<UnitCase, 3> cases = Cases();

  std::array<UnitRun, 3> together;
  for (size_t i = 0; i < cases.size(); ++i) {
    together[i] = Prepare(cases[i], std::string("solvaro_update-") + cases[i].name + ".log");
  }
  {
    std::array<std::thread, 3> threads;
    for (size_t i = 0; i < threads.size(); ++i)
      threads[i] = std::thread(Update, std::ref(together[i]));
    for (std::thread& thread : threads) thread.join();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    UnitRun alone = Prepare(cases[i], "solvaro_update.log");
    Update(alone);

    EXPECT_EQ(together[i].outcome, cases[i].outcome);
    EXPECT_EQ(alone.outcome, cases[i].outcome);
    const std::string log = ReadLog(together[i].log_name);
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log, ReadLog(alone.log_name));
    EXPECT_EQ(together[i].host->events().size(), alone.host->events().size());
    EXPECT_EQ(together[i].host->Boxes().back().text, alone.host->Boxes().back().text);
    // Every byte on this unit's line, and its time, as alone: nothing of
    // another unit's line reached it, and no other run's pauses moved its clock.
    EXPECT_EQ(WireDigest(together[i].rig->line()), WireDigest(alone.rig->line()));
    EXPECT_EQ(together[i].rig->clock().NowUs(), alone.rig->clock().NowUs());
  }

  // The oracle's word on each unit's flash.
  sim::OracleReport current = together[0].rig->unit().Report();
  EXPECT_TRUE(current.bootable && current.told_finish);
  sim::OracleReport fresh = together[1].rig->unit().Report();
  EXPECT_TRUE(fresh.bootable && fresh.told_finish);
  for (const sim::AreaReport& area : fresh.areas) {
    if (area.id != sim::AreaId::kScratch) {
      EXPECT_TRUE(area.holds_image()) << area.name;
    }
  }
  sim::OracleReport silent = together[2].rig->unit().Report();
  EXPECT_FALSE(silent.told_finish);
  EXPECT_EQ(silent.data_bytes_received, 0u);
  EXPECT_TRUE(silent.bootable);  // untouched: as current as before
}

}  // namespace
}  // namespace halvex::testing
