// make_engine_seeds DIR: writes the engine fuzzer's seed inputs into DIR,
// each what the simulated unit said in one run (a success in each write
// mode, a refusal, failures of each kind), and checks that each, replayed
// by the fuzzer's scripted unit, ends the run the same way.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/recording_host.h"
#include "engine/run_update.h"
#include "fuzz/unit_script.h"
#include "rigs/virtual_rig.h"
#include "serial/virtual_clock.h"
#include "sim/config.h"
#include "sim/unit.h"
#include "tests/reliability/rig.h"

namespace {

using halvex::RunOutcome;
using halvex::sim::FaultKind;
using halvex::sim::UnitConfig;

// The simulated unit, with everything it says noted down with its time.
class Recorder final : public halvex::LinePeer {
 public:
  explicit Recorder(const UnitConfig& config) : unit_(config) {}
  uint32_t Baud() const override { return unit_.Baud(); }
  bool Receive(uint64_t at_us, uint8_t byte) override { return unit_.Receive(at_us, byte); }
  // Passes the line every output the unit has due by `now_us`, oldest first, and notes each with
  // its time. NextOutputUs is read again after each take, so outputs that fall due meanwhile are
  // sent in the same call, and the loop stops at the first one later than `now_us`.
  void Advance(uint64_t now_us, halvex::VirtualLine& line) override {
    for (uint64_t at = unit_.NextOutputUs(); at <= now_us; at = unit_.NextOutputUs()) {
      std::string bytes = unit_.TakeOutput(at);
      line.PeerSend(at, bytes);
      said_.push_back({at, bytes});
    }
  }
  const std::vector<halvex::fuzz::TimedBytes>& said() const { return said_; }

 private:
  halvex::sim::SimUnit unit_;
  std::vector<halvex::fuzz::TimedBytes> said_;
};

// One update on a fresh virtual clock and line. The recorder reaches the line only through
// Advance, so only a scripted unit, which sends on its own, is attached. The host records, so the
// run's log goes into the current directory.
RunOutcome Run(halvex::LinePeer& peer, halvex::fuzz::ScriptedUnit* scripted, halvex::Method method,
               uint32_t speed) {
  halvex::VirtualClock clock;
  halvex::VirtualLine line(clock, peer, halvex::kVirtualPortName);
  line.SetRecordTrace(false);
  if (scripted) scripted->Attach(&line);
  halvex::RecordingHost host(method);
  RunOutcome outcome = halvex::RunUpdate(host, halvex::kVirtualPortName, speed, {clock, line});
  host.CloseLog();
  return outcome;
}

struct Seed {
  const char* name;
  UnitConfig unit;
  halvex::Method method;
  uint32_t speed;
};

// A named preset whose command faults are replaced by `faults`, not added to them.
UnitConfig With(const char* preset, std::vector<halvex::sim::CommandFault> faults) {
  UnitConfig unit = halvex::sim::Preset(preset);
  unit.faults.commands = std::move(faults);
  return unit;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_engine_seeds DIR\n");
    return 2;
  }
  // The runs write their logs into a scratch directory, not into DIR.
  const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
  // From here on the current directory is a scratch one. DIR was made absolute above so that a
  // relative DIR still names the directory it meant at launch.
  halvex::testing::CurrentScratchDir work("halvex-engine-seeds");
  const Seed seeds[] = {
      {"success-scratch", halvex::sim::Preset("current-unit"), halvex::kMethodAuto, 115200},
      {"success-direct-everything", halvex::sim::Preset("fresh-unit"), halvex::kMethodAuto, 230400},
      {"success-forced", halvex::sim::Preset("current-unit"), halvex::kMethodForce, 57600},
      {"success-old-firmware", halvex::sim::Preset("old-firmware"), halvex::kMethodAuto, 14400},
      {"refused", halvex::sim::Preset("other-model"), halvex::kMethodAuto, 115200},
      {"speed-change-silent", With("current-unit", {{"B", 1, FaultKind::kMute, "", 0}}),
       halvex::kMethodAuto, 115200},
      {"fpga-location-wrong", With("fresh-unit", {{"Z35", 1, FaultKind::kWrongAnswer, "09", 0}}),
       halvex::kMethodAuto, 115200},
      {"erase-stalls", With("fresh-unit", {{"S7941", 1, FaultKind::kEraseStall, "", 30000}}),
       halvex::kMethodAuto, 115200},
      {"checksum-wrong", With("fresh-unit", {{"C", 2, FaultKind::kChecksumOffByOne, "", 0}}),
       halvex::kMethodAuto, 115200},
  };
  int failures = 0;
  for (const Seed& seed : seeds) {
    Recorder recorder(seed.unit);
    // The recording run: the simulated unit answers, and everything it says lands in `said()`.
    RunOutcome recorded = Run(recorder, nullptr, seed.method, seed.speed);
    halvex::fuzz::ScriptedUnit replay(recorder.said());
    // The same method and speed against a unit that only repeats the recorded bytes at their
    // times.
    RunOutcome replayed = Run(replay, &replay, seed.method, seed.speed);
    // The input's layout is the one the fuzzer reads: the choice byte first, then the script.
    std::string input(1, static_cast<char>(halvex::fuzz::ChoiceByte(seed.method, seed.speed)));
    input += halvex::fuzz::WriteScript(recorder.said());
    // The seed is written even when its replay differs, and a file of the same name is replaced.
    std::ofstream(dir / seed.name, std::ios::binary) << input;
    // Only the outcomes are compared; status lines, boxes and the bytes sent are not.
    bool same = recorded == replayed;
    failures += !same;
    std::printf("%-28s %zu bytes, %s\n", seed.name, input.size(),
                same ? "replays the same end" : "REPLAYS DIFFERENTLY");
  }
  // 1 if any seed replayed to another end, 2 (above) for a wrong argument count.
  return failures == 0 ? 0 : 1;
}
