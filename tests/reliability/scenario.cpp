#include "tests/reliability/scenario.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "tests/common/random.h"
#include "tests/reliability/rig.h"
#include "tests/reliability/run_checks.h"

namespace halvex::reliability {
namespace {

using testing::Random;

constexpr uint32_t kSpeeds[] = {230400, 115200, 57600, 14400};

// More than a run that writes every image moves: 4.2 million data bytes and
// their commands; and longer than such a run takes, in milliseconds.
constexpr uint64_t kRunBytes = 4'400'000;
constexpr uint64_t kRunMs = 700'000;
// Stops come within the first three minutes of a run: the time most runs of
// the campaign take, failures included, so that they meet every kind of wait.
constexpr uint64_t kStopMs = 180'000;

// Answers no command could take for a valid one: a wrong answer never stands
// for a different but sound answer (another revision, the other FPGA
// location, a chip version that is current, "Ok"), which would be the unit
// lying rather than failing.
constexpr std::string_view kWrongTexts[] = {"",
                                            "OK",
                                            "ok",
                                            "Ok\r",
                                            "OkOk",
                                            "\r\n",
                                            "CS=zz",
                                            "CS=",
                                            "0",
                                            "cs=0000abcd",
                                            "%s%n%x%%",
                                            "09",
                                            "zz.16.0457",
                                            "No",
                                            "?",
                                            "\xff\xfe",
                                            std::string_view("\0Ok", 3)};
// Bytes after a sound answer; never one a later read could take as a sound answer.
constexpr std::string_view kExtraTexts[] = {"Ok", "\r", "\r\n", "K", "x", "\xff"};
constexpr std::string_view kUnsolicitedTexts[] = {"\r\n", "x", "\xff", "OK", "K", "CS=", "?", "."};

struct CommandChoice {
  const char* command;
  uint32_t occurrences;  // how many a run may send
};
constexpr CommandChoice kCommands[] = {
    {"F2276", 1}, {"e", 23},   {"B", 1},  {"I", 1},   {"A", 1800}, {"L", 14},
    {"R", 3},     {"H0", 1},   {"H1", 1}, {"Z6a", 1}, {"K", 1},    {"Z35", 1},
    {"S79", 6},   {"D", 1800}, {"C", 5},  {"a", 1},   {"G39", 1},  {"Z97", 1},
};

// The starting units, from a blank one to a healthy current one, and other models.
sim::UnitConfig StartingUnit(Random& random, std::string* name, bool* fpga_due, bool* other_model) {
  sim::UnitConfig config = sim::Preset("current-unit");
  switch (random.Below(8)) {
    case 0:
      *name = "fresh unit: boot loader, blank flash, everything due, direct";
      config = sim::Preset("fresh-unit");
      *fpga_due = true;
      break;
    case 1:
      *name = "old firmware 050106: everything due, direct";
      config = sim::Preset("old-firmware");
      *fpga_due = true;
      break;
    case 2:
      *name = "current unit: only section 0 due, via scratch";
      break;
    case 3: {
      *name = "current unit with some chips due, via scratch:";
      sim::Content sim::UnitConfig::*chips[] = {&sim::UnitConfig::rx, &sim::UnitConfig::tx,
                                                &sim::UnitConfig::ntx};
      uint64_t due = random.Between(1, 7);  // a non-empty subset of the three
      for (int i = 0; i < 3; ++i) {
        if (due & (1u << i)) {
          config.*chips[i] = random.Chance(50) ? sim::Content::kOld : sim::Content::kBlank;
          *name += std::string(" ") + (i == 0 ? "rx" : i == 1 ? "tx" : "ntx");
        }
      }
      break;
    }
    case 4:
      *name = "interrupted: boot loader, section 0 half written, direct";
      config = sim::Preset("interrupted");
      break;
    case 5:
      *name = "firmware 042307 holding old images: everything due, via scratch";
      config.sw_revision = 0x042307;
      config.fpga = config.rx = config.tx = config.ntx = sim::Content::kOld;
      config.section0 = sim::Content::kOld;
      *fpga_due = true;
      break;
    case 6:
      *name = "current unit whose FPGA probe fails, FPGA area at 0xC00000";
      config.fpga_probe_answer = "No";
      config.fpga_location = "99";
      config.fpga = sim::Content::kOld;
      break;
    default: {
      constexpr uint8_t kOtherIds[] = {0x15, 0x10, 0x0F, 0x17, 0x00, 0xFF};
      config.device_id = random.Pick(kOtherIds);
      *other_model = true;
      char id[8];
      std::snprintf(id, sizeof id, "0x%02X", config.device_id);
      *name = std::string("another model, id ") + id;
      break;
    }
  }
  return config;
}

sim::CommandFault RandomCommandFault(Random& random) {
  const CommandChoice& choice = random.Pick(kCommands);
  sim::CommandFault fault;
  fault.command = choice.command;
  fault.occurrence = static_cast<uint32_t>(random.Between(1, choice.occurrences));
  std::string_view command = choice.command;
  switch (random.Below(command == "S79" || command == "C" ? 6 : 5)) {
    case 0:
      fault.kind = sim::FaultKind::kSilence;
      break;
    case 1:
      fault.kind = sim::FaultKind::kWrongAnswer;
      fault.text = std::string(random.Pick(kWrongTexts));
      // The probe's answer is read as two bytes: "Ok\r" or "OkOk" would be "Ok".
      if (command == "Z6a" && fault.text.starts_with("Ok")) fault.text = "No";
      break;
    case 2:
      fault.kind = sim::FaultKind::kExtraBytes;
      fault.text = std::string(random.Pick(kExtraTexts));
      break;
    case 3:
      fault.kind = sim::FaultKind::kLateAnswer;
      fault.delay_ms = static_cast<uint32_t>(random.Between(1, 2500));
      break;
    case 4:
      fault.kind = sim::FaultKind::kMute;
      break;
    default:
      if (command == "C") {
        fault.kind = sim::FaultKind::kChecksumOffByOne;
      } else {
        fault.kind = sim::FaultKind::kEraseStall;
        fault.delay_ms =
            random.Chance(30) ? sim::kForever : static_cast<uint32_t>(random.Between(100, 25000));
      }
      break;
  }
  return fault;
}

void AddRandomFault(Random& random, sim::FaultPlan& plan) {
  uint64_t kind = random.Below(100);
  if (kind < 62) {
    plan.commands.push_back(RandomCommandFault(random));
  } else if (kind < 72) {
    plan.unsolicited.push_back({random.Below(kRunMs), std::string(random.Pick(kUnsolicitedTexts))});
  } else if (kind < 84) {
    // One byte only: a byte sum always sees one flipped bit, while two flips
    // in one image can cancel out, which no sum-checking protocol can see.
    if (plan.corrupt_data_bytes.empty()) plan.corrupt_data_bytes.push_back(random.Below(kRunBytes));
  } else if (kind < 94) {
    plan.stall_at_byte = random.Below(kRunBytes);
    plan.stall_ms = static_cast<uint32_t>(random.Between(1, 3000));
  } else {
    plan.power_loss_after_bytes = random.Below(kRunBytes);
  }
}

bool PlanEmpty(const sim::FaultPlan& plan) {
  return plan.commands.empty() && plan.unsolicited.empty() && plan.corrupt_data_bytes.empty() &&
         plan.stall_at_byte == sim::kNever && plan.power_loss_after_bytes == sim::kNever;
}

// A device gone at a random byte, a stop at a random moment, or a flood of
// progress bytes during a random erase, at a pace the run reads (one a
// round) or slower.
void AddInterruption(Random& random, Scenario& s) {
  switch (random.Below(3)) {
    case 0:
      s.device_gone_after = random.Below(kRunBytes);
      break;
    case 1:
      s.stop_after_ms = random.Below(kStopMs);
      break;
    default:
      s.config.faults.commands.push_back({"S79", static_cast<uint32_t>(random.Between(1, 6)),
                                          sim::FaultKind::kEraseFlood, "",
                                          static_cast<uint32_t>(random.Between(0, 60))});
      break;
  }
  s.interrupted = true;
}

}  // namespace

Scenario MakeScenario(uint64_t seed) {
  Random random(seed);
  Scenario s;
  s.seed = seed;
  bool fpga_due = false;
  s.config = StartingUnit(random, &s.unit, &fpga_due, &s.other_model);
  s.method = random.Chance(30) ? kMethodForce : kMethodAuto;
  s.speed = random.Pick(kSpeeds);
  s.fpga_due = fpga_due || s.method == kMethodForce || s.config.fpga_probe_answer != "Ok";
  // The fast pace of the campaign: an erase in milliseconds, answers soon.
  s.config.erase_step_ms = static_cast<uint32_t>(random.Between(1, 40));
  s.config.latency_us = static_cast<uint32_t>(random.Between(500, 5000));

  uint64_t faults = random.Chance(15) ? 0 : random.Between(1, 3);
  sim::FaultPlan& plan = s.config.faults;
  for (uint64_t i = 0; i < faults; ++i) AddRandomFault(random, plan);
  // A flipped bit and a checksum reported one off can cancel out: a unit
  // that lies as much as the line fails is no test of the updater.
  if (!plan.corrupt_data_bytes.empty()) {
    std::erase_if(plan.commands, [](const sim::CommandFault& f) {
      return f.kind == sim::FaultKind::kChecksumOffByOne;
    });
  }
  // Drawn last, so that a seed's other choices stay what they were before
  // interruptions were drawn.
  if (random.Chance(25)) AddInterruption(random, s);
  s.faulty = !PlanEmpty(s.config.faults) || s.device_gone_after != sim::kNever ||
             s.stop_after_ms != sim::kNever;
  return s;
}

std::string Describe(const Scenario& s) {
  const sim::UnitConfig& c = s.config;
  const sim::FaultPlan& plan = c.faults;
  std::ostringstream out;
  out << "seed " << s.seed << ": " << s.unit << "\n";
  out << "  unit: id " << sim::IdentityText(c.sw_revision, c.device_id, c.serial_number) << ", "
      << sim::ModeName(c.mode) << ", section0 " << sim::ContentName(c.section0) << ", scratch "
      << sim::ContentName(c.scratch) << ", fpga " << sim::ContentName(c.fpga) << " at \""
      << c.fpga_location << "\", probe \"" << sim::Escape(c.fpga_probe_answer) << "\", rx "
      << sim::ContentName(c.rx) << ", tx " << sim::ContentName(c.tx) << ", ntx "
      << sim::ContentName(c.ntx) << ", erase " << c.erase_step_ms << " ms/sector, latency "
      << c.latency_us << " us\n";
  out << "  run: method " << (s.method == kMethodForce ? "force" : "auto") << ", speed " << s.speed
      << ", FPGA " << (s.fpga_due ? "due" : "not due") << "\n";
  out << "  faults:";
  if (!s.faulty) out << " none";
  for (const sim::CommandFault& f : plan.commands) {
    out << " --fault '" << f.command;
    if (f.occurrence) out << "#" << f.occurrence;
    out << ":" << sim::FaultKindName(f.kind);
    if (f.kind == sim::FaultKind::kWrongAnswer || f.kind == sim::FaultKind::kExtraBytes) {
      out << "=" << sim::Escape(f.text);
    } else if (f.kind == sim::FaultKind::kLateAnswer || f.kind == sim::FaultKind::kEraseStall ||
               f.kind == sim::FaultKind::kEraseFlood) {
      out << "=";
      if (f.delay_ms == sim::kForever) {
        out << "forever";
      } else {
        out << f.delay_ms;
      }
    }
    out << "'";
  }
  for (const sim::UnsolicitedBytes& u : plan.unsolicited) {
    out << " --unsolicited '" << u.at_ms << ":" << sim::Escape(u.bytes) << "'";
  }
  for (uint64_t n : plan.corrupt_data_bytes) out << " --corrupt-data-byte " << n;
  if (plan.stall_at_byte != sim::kNever) {
    out << " --stall-at-byte " << plan.stall_at_byte << " --stall-ms " << plan.stall_ms;
  }
  if (plan.power_loss_after_bytes != sim::kNever) {
    out << " --power-loss-after-bytes " << plan.power_loss_after_bytes;
  }
  out << "\n";
  if (s.device_gone_after != sim::kNever) {
    out << "  the device goes away after byte " << s.device_gone_after << "\n";
  }
  if (s.stop_after_ms != sim::kNever) {
    out << "  the user asks to stop " << s.stop_after_ms << " ms into the run\n";
  }
  return out.str();
}

// The run after an interrupted one that did not end as a sound unit's would:
// the unit switched off and on (as the connection failure's box asks), its
// adapter back, its faults gone. It must end as a sound unit's run does
// (`sound`), and a success must deliver every image that was due.
void CheckNextRun(Rig& rig, const Scenario& scenario, RunOutcome sound,
                  std::vector<std::string>& violations, std::string* log) {
  rig.unit().PowerCycle();
  rig.unit().ClearFaults();
  rig.tap().Replug();
  CheckedRun next = RunChecked(rig, scenario.method, scenario.speed);
  *log = next.log;
  for (const std::string& broken : next.violations) violations.push_back("next run: " + broken);
  if (next.outcome != sound) {
    violations.push_back(std::string("the next run ended in ") + OutcomeName(next.outcome));
  } else if (sound == RunOutcome::kSuccess) {
    for (const std::string& broken : CheckDelivered(rig.unit().Report(), scenario.fpga_due)) {
      violations.push_back("next run: " + broken);
    }
  }
}

ScenarioResult RunScenario(const Scenario& scenario) {
  Rig rig(scenario.config);
  if (scenario.device_gone_after != sim::kNever) rig.tap().UnplugAfter(scenario.device_gone_after);
  std::optional<uint64_t> stop;
  if (scenario.stop_after_ms != sim::kNever) stop = scenario.stop_after_ms;
  CheckedRun run = RunChecked(rig, scenario.method, scenario.speed, stop);
  ScenarioResult result{run.outcome, std::move(run.violations), "", run.log, false, ""};
  if (result.outcome == RunOutcome::kSuccess) {
    sim::OracleReport report = rig.unit().Report();
    std::vector<std::string> shortfalls = CheckDelivered(report, scenario.fpga_due);
    if (!report.told_finish) shortfalls.push_back("success reported, but no \"Z97\" came");
    if (!shortfalls.empty()) {
      result.unseen_copy_failure = UnseenCopyFailure(report, scenario.config.mode, run.log);
    }
    // Over a copy never made only section 0, booting and "Z97" are excused.
    if (!result.unseen_copy_failure.empty()) {
      shortfalls = CheckDelivered(report, scenario.fpga_due, false);
    }
    for (std::string& broken : shortfalls) result.violations.push_back(std::move(broken));
  }
  RunOutcome sound = scenario.other_model ? RunOutcome::kRefused : RunOutcome::kSuccess;
  if (!scenario.faulty && result.outcome != sound) {
    result.violations.push_back(std::string("a unit without faults ended in ") +
                                OutcomeName(result.outcome));
  }
  if (scenario.interrupted && result.outcome != sound) {
    CheckNextRun(rig, scenario, sound, result.violations, &result.next_log);
    result.next_run = true;
  }
  return result;
}

std::string RerunCommand(uint64_t seed) {
  return "./scripts/campaign --seed " + std::to_string(seed);
}

CampaignSummary RunCampaign(uint64_t first, uint64_t count, std::ostream& failures,
                            std::ostream* progress) {
  constexpr uint64_t kProgressEvery = 1000;
  CampaignSummary summary;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    Scenario scenario = MakeScenario(seed);
    ScenarioResult result = RunScenario(scenario);
    ++summary.runs;
    ++summary.outcomes[result.outcome];
    summary.unseen_copy_failures += !result.unseen_copy_failure.empty();
    summary.devices_gone += scenario.device_gone_after != sim::kNever;
    summary.stops += scenario.stop_after_ms != sim::kNever;
    summary.floods += scenario.interrupted && scenario.device_gone_after == sim::kNever &&
                      scenario.stop_after_ms == sim::kNever;
    summary.next_runs += result.next_run;
    if (progress && summary.runs % kProgressEvery == 0 && summary.runs < count) {
      *progress << "campaign: " << summary.runs << " of " << count << " seeds\n" << std::flush;
    }
    if (result.violations.empty()) continue;
    ++summary.failing_seeds;
    failures << Describe(scenario) << "  outcome: " << OutcomeName(result.outcome) << "\n";
    for (const std::string& broken : result.violations) failures << "  BROKEN: " << broken << "\n";
    failures << "  rerun: " << RerunCommand(seed) << "\n";
  }
  return summary;
}

std::string SummaryLine(const CampaignSummary& summary) {
  std::ostringstream line;
  line << summary.runs << " seeds, " << summary.failing_seeds << " violating, "
       << summary.unseen_copy_failures
       << " successes over a copy never made (a limit of the protocol); outcomes:";
  const char* separator = " ";
  for (auto [outcome, count] : summary.outcomes) {
    line << separator << OutcomeName(outcome) << " " << count;
    separator = ", ";
  }
  line << "; interruptions: device gone " << summary.devices_gone << ", stop " << summary.stops
       << ", erase flood " << summary.floods << ", then " << summary.next_runs
       << " next runs after a power cycle";
  return line.str();
}

}  // namespace halvex::reliability
