// An identification against the simulated unit, in virtual time: the run's
// own first steps and the FPGA location, then 'X' and the port closed; the
// unit's flash as it was; the survey and the plan of each method.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "protocol/exchanges.h"
#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

using sim::Content;

// The line that ends a successful identification. EndingOf checks which events follow it.
constexpr char kIdentified[] = "Status: The unit was identified; nothing was written to it.\n";
// Image sizes as the plan gives them, in bytes. Block counts round up: section 0 takes 104 blocks
// of 4096 bytes (103 x 4096 = 421888, and 3594 bytes are left) or 208 blocks of 2048 bytes.
constexpr uint32_t kFpgaBytes = 2902287, kChipBytes = 286737, kSection0Bytes = 425482;

// What Auto writes, in the run's order: FPGA, rx, tx, ntx, section 0. Force
// writes everything.
struct Written {
  // One flag per image in the plan's order. Section 0 has no flag because Auto always writes it.
  bool fpga, rx, tx, ntx;
};

// One unit setup, with what identification should read from it, its mode and FPGA location, and
// what Auto would write to it.
struct Case {
  const char* name;
  sim::UnitConfig unit;
  ChipRead rx, tx, ntx;
  const char* revision;
  bool boot_loader;
  WriteMode mode;
  const char* location;  // as the unit answers "Z35"
  Written auto_writes;
};

// Takes the preset by value, changes the copy and returns it. This lets a capture-free lambda
// adjust a preset inside a constant initializer.
sim::UnitConfig With(sim::UnitConfig unit, void (*change)(sim::UnitConfig&)) {
  change(unit);
  return unit;
}

// The blank chips of the fresh unit read "FFFFFFFF" and are not current, so Auto plans to write
// all three. Location "99" is what later selects the other FPGA address.
const Case kCases[] = {
    {"current unit in normal firmware: only section 0, via the scratch area",
     sim::Preset("current-unit"),
     kCurrentRx,
     kCurrentTx,
     kCurrentNtx,
     "042019",
     false,
     WriteMode::kScratch,
     "00",
     {false, false, false, false}},
    {"fresh unit in its boot loader: everything, directly",
     With(sim::Preset("fresh-unit"), [](sim::UnitConfig& u) { u.fpga_location = "99"; }),
     kBlankChip,
     kBlankChip,
     kBlankChip,
     "010118",
     true,
     WriteMode::kDirect,
     "99",
     {true, true, true, true}},
    {"one chip due",
     With(sim::Preset("current-unit"), [](sim::UnitConfig& u) { u.tx = Content::kOld; }),
     kCurrentRx,
     kOldChip,
     kCurrentNtx,
     "042019",
     false,
     WriteMode::kScratch,
     "00",
     {false, false, true, false}},
};

class IdentifySession : public RunTest {
 protected:
  // Nothing that changes the unit went out, the session ended with 'X', and
  // the flash holds what it held.
  void ExpectUnitUnchanged(const RunRecord& run, const sim::UnitConfig& unit) {
    // Any of these commands would fail the check, whichever step sent it.
    for (const std::string& command : run.commands) {
      EXPECT_FALSE(command.starts_with("S79") || command == "D" || command == "G39" ||
                   command == "Z97")
          << command;
    }
    ASSERT_FALSE(run.commands.empty());
    EXPECT_EQ(run.commands.back(), "X");
    EXPECT_EQ(run.report.data_bytes_received, 0u);
    // A unit freshly built from the same config stands for the flash before the run. Each area's
    // content must match it.
    sim::OracleReport before = sim::SimUnit(unit).Report();
    for (size_t i = 0; i < sim::kAreaCount; ++i) {
      EXPECT_EQ(run.report.areas[i].content, before.areas[i].content) << run.report.areas[i].name;
    }
    EXPECT_TRUE(PortFreeAgain());
  }
};

TEST_F(IdentifySession, SurveysTheUnitAndPlansEachMethodWithoutChangingIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UnitSurvey survey;
    // Identify fills `survey` as well as returning the run's record.
    RunRecord run = Identify(c.unit, &survey);
    EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
    EXPECT_EQ(LogLines(run.log),
              Join({ConnectLines(),
                    IdentifyLines(c.rx, c.tx, c.ntx, c.revision),
                    ModeLines(c.boot_loader),
                    {FormatText("Status: FPGA loc:%s\n", c.location), kIdentified}}));
    // IdentifyCommands is called without `forced`, so current chips get their verify commands
    // here. "Z35" then asks for the FPGA location.
    EXPECT_EQ(run.commands, Join({ConnectCommands(),
                                  IdentifyCommands(c.rx, c.tx, c.ntx),
                                  ModeCommands(c.boot_loader),
                                  ProbeCommands(),
                                  {"Z35", "X"}}));
    // The same ending as a refusal's "SXCB" without its last letter. No box appears, as the next
    // line checks.
    EXPECT_EQ(EndingOf(kIdentified), "SXC");
    EXPECT_TRUE(host().Boxes().empty());
    ExpectUnitUnchanged(run, c.unit);

    EXPECT_STREQ(survey.model, "HalvexA");
    EXPECT_EQ(survey.identity.device_id, 0x16u);
    // The revision is printed as six hex digits, so "042019" must round-trip through the numeric
    // identity.
    EXPECT_EQ(FormatText("%06x", survey.identity.revision), c.revision);
    EXPECT_EQ(survey.identity.serial, 1111u);
    EXPECT_EQ(survey.boot_loader, c.boot_loader);
    EXPECT_EQ(survey.boot_loader_version, c.boot_loader ? "BL 2.05" : "");
    EXPECT_EQ(survey.write_mode, c.mode);
    EXPECT_EQ(survey.fpga_probe, c.unit.fpga_probe_answer);
    EXPECT_EQ(survey.fpga_location, c.location);
    // "99" maps to 0xC00000. The other location in these cases, "00", maps to 0x100000.
    EXPECT_EQ(survey.fpga_address, c.location == std::string("99") ? 0xC00000u : 0x100000u);
    const ChipRead reads[] = {c.rx, c.tx, c.ntx};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(survey.chips[i].reply, reads[i].text);
      EXPECT_EQ(survey.chips[i].version.value, reads[i].version);
      EXPECT_EQ(survey.chips[i].current, reads[i].current);
    }

    // The block size follows the write mode: 4096 bytes through the scratch area, 2048 bytes
    // directly.
    const uint32_t block = c.mode == WriteMode::kScratch ? 4096 : 2048;
    const bool auto_writes[] = {c.auto_writes.fpga, c.auto_writes.rx, c.auto_writes.tx,
                                c.auto_writes.ntx, true};
    const uint32_t bytes[] = {kFpgaBytes, kChipBytes, kChipBytes, kChipBytes, kSection0Bytes};
    // Plan entries are matched by index to the arrays above: FPGA, rx, tx, ntx, section 0.
    for (size_t i = 0; i < survey.plan.size(); ++i) {
      const PlannedImage& image = survey.plan[i];
      SCOPED_TRACE(image.name);
      EXPECT_EQ(image.bytes, bytes[i]);
      // Ceiling division, e.g. a chip's 286737 bytes give 71 blocks of 4096 (70 x 4096 = 286720,
      // plus 17 bytes) or 141 blocks of 2048.
      EXPECT_EQ(image.blocks, (bytes[i] + block - 1) / block);
      EXPECT_EQ(image.written[kMethodAuto], auto_writes[i]);
      EXPECT_TRUE(image.written[kMethodForce]);
    }
  }
}

// The refused unit still gets its model named in the survey, taken from its device id 0x15.
TEST_F(IdentifySession, AnotherModelIsRefusedAsInAnUpdateAndNamed) {
  sim::UnitConfig unit = sim::Preset("other-model");
  UnitSurvey survey;
  RunRecord run = Identify(unit, &survey);
  const std::string refusal =
      "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
      "Serial: 1111\n";
  EXPECT_EQ(run.outcome, RunOutcome::kRefused);
  EXPECT_EQ(LogLines(run.log),
            Join({ConnectLines(), {"Status: Checking firmware version...\n", refusal}}));
  EXPECT_EQ(run.commands, Join({ConnectCommands(), {"I", "X"}}));
  EXPECT_EQ(EndingOf(refusal), "SXCB");
  EXPECT_EQ(OnlyBox().text, "Update cannot be made.");
  ExpectUnitUnchanged(run, unit);
  EXPECT_STREQ(survey.model, "HalvexB");
  EXPECT_EQ(survey.identity.device_id, 0x15u);
  EXPECT_EQ(survey.identity.serial, 1111u);
}

// A unit whose FPGA location is unknown: an update that writes section 1
// would end at the location check, which the survey shows.
TEST_F(IdentifySession, AnUnknownFpgaLocationIsReportedAsReceived) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  // "0" is not a known location. The survey keeps the text but no address, and "Z35" still goes
  // out.
  unit.fpga_location = "0";
  UnitSurvey survey;
  RunRecord run = Identify(unit, &survey);
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  EXPECT_EQ(survey.fpga_location, "0");
  EXPECT_FALSE(survey.fpga_address.has_value());
  EXPECT_NE(std::find(run.commands.begin(), run.commands.end(), "Z35"), run.commands.end());
  ExpectUnitUnchanged(run, unit);
}

}  // namespace
}  // namespace halvex::testing
