// A check of the unit against this release, in virtual time against the
// simulated unit: the identification's steps, one checksum read per image
// with its second's pause, then 'X' and the port closed; the unit's flash as
// it was; each image's verdict, a changed one named.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

constexpr char kChecked[] = "Status: The unit was checked; nothing was written to it.\n";
constexpr char kCheckStopped[] =
    "Status: Check stopped by the user; nothing was written to the unit.\n";
constexpr uint64_t kMs = 1000;

// The images in the order they are read, where the unit holds them (the FPGA
// image at location "00"), and the release's sums.
struct Image {
  const char* name;
  uint32_t address;
  const char* commands;  // "L%06X" with its length, "A%06X" with its address
  uint32_t sum;
};
constexpr Image kImages[] = {
    {"FPGA", 0x100000, "L2C490F A100000", 0x0D03026F},
    {"rx", 0x7C0000, "L046011 A7C0000", 0x024A076D},
    {"tx", 0x820000, "L046011 A820000", 0x029C29F6},
    {"ntx", 0x880000, "L046011 A880000", 0x027C1A26},
    {"section 0", 0x020000, "L067E0A A020000", 0x0225A3C5},
};

// What the check sends after the identification's "Z35": one verify per
// image read, then 'X'.
Lines CheckCommands(uint32_t fpga_address, bool fpga_read = true) {
  Lines commands;
  for (const Image& image : kImages) {
    if (!fpga_read && &image == &kImages[0]) continue;
    std::string text = image.commands;
    commands.push_back(text.substr(0, 7));
    commands.push_back(&image == &kImages[0] ? FormatText("A%06X", fpga_address) : text.substr(8));
    commands.push_back("C");
  }
  commands.push_back("X");
  return commands;
}

Lines MatchLines(const Image& image, uint32_t address) {
  return {FormatText("Status: Reading the checksum of %s at 0x%06X\n", image.name, address),
          FormatText("Status: %s matches this release\n", image.name)};
}

class VerifySession : public RunTest {
 protected:
  // Nothing that changes the unit went out, the session ended with 'X', and
  // the flash holds what it held (`changed` bytes and all).
  void ExpectUnitUnchanged(const RunRecord& run, const sim::UnitConfig& unit) {
    for (const std::string& command : run.commands) {
      EXPECT_FALSE(command.starts_with("S79") || command.starts_with("a") || command == "D" ||
                   command == "G39" || command == "Z97")
          << command;
    }
    ASSERT_FALSE(run.commands.empty());
    EXPECT_EQ(run.commands.back(), "X");
    EXPECT_EQ(run.report.data_bytes_received, 0u);
    sim::OracleReport before = sim::SimUnit(unit).Report();
    for (size_t i = 0; i < sim::kAreaCount; ++i) {
      if (i == static_cast<size_t>(sim::AreaId::kBootSector)) continue;
      EXPECT_EQ(run.report.areas[i].content, before.areas[i].content) << run.report.areas[i].name;
    }
    EXPECT_TRUE(PortFreeAgain());
  }

  // The unit waited a second after each 'C' before anything more came: the
  // pause before the checksum's answer is read.
  void ExpectPauseAfterEveryChecksum() {
    const auto& commands = rig().unit().commands();
    for (size_t i = 0; i + 1 < commands.size(); ++i) {
      if (commands[i].text != "C") continue;
      EXPECT_GE(commands[i + 1].at_us - commands[i].at_us, 1000 * kMs) << i;
    }
  }
};

struct MatchCase {
  const char* name;
  sim::UnitConfig unit;
  const char* location;
  uint32_t fpga_address;
};

sim::UnitConfig InBootLoaderWithFpgaHigh() {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.mode = sim::Mode::kBootLoader;
  unit.fpga_location = "99";
  return unit;
}

TEST_F(VerifySession, AUnitThatHoldsTheReleaseGetsOneChecksumReadPerImageAndNothingWritten) {
  const MatchCase cases[] = {
      {"normal firmware, FPGA low", sim::Preset("current-unit"), "00", 0x100000},
      {"boot loader, FPGA high", InBootLoaderWithFpgaHigh(), "99", 0xC00000},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool boot_loader = c.unit.mode == sim::Mode::kBootLoader;
    UnitCheck check;
    RunRecord run = Verify(c.unit, &check);
    EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
    EXPECT_TRUE(check.AllMatch());

    // The identification reads no chip's sum of its own: each image is
    // summed once, after "Z35".
    EXPECT_EQ(run.commands,
              Join({ConnectCommands(),
                    IdentifyCommands(kCurrentRx, kCurrentTx, kCurrentNtx, /*forced=*/true),
                    ModeCommands(boot_loader),
                    ProbeCommands(),
                    {"Z35"},
                    CheckCommands(c.fpga_address)}));
    EXPECT_TRUE(rig().line().BytesToUnit().ends_with(
        FormatText("Z35L2C490FA%06XCL046011A7C0000CL046011A820000CL046011A880000C"
                   "L067E0AA020000CX",
                   c.fpga_address)));
    ExpectPauseAfterEveryChecksum();

    Lines checks;
    for (const Image& image : kImages) {
      Append(checks, MatchLines(image, &image == &kImages[0] ? c.fpga_address : image.address));
    }
    EXPECT_EQ(LogLines(run.log), Join({ConnectLines(),
                                       IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
                                       ModeLines(boot_loader),
                                       {FormatText("Status: FPGA loc:%s\n", c.location)},
                                       checks,
                                       {kChecked}}));
    EXPECT_EQ(EndingOf(kChecked), "SXC");
    EXPECT_TRUE(host().Boxes().empty());
    ExpectUnitUnchanged(run, c.unit);

    EXPECT_STREQ(check.survey.model, "HalvexA");
    EXPECT_EQ(check.survey.boot_loader, boot_loader);
    EXPECT_EQ(check.survey.fpga_address, c.fpga_address);
    for (size_t i = 0; i < std::size(kImages); ++i) {
      const CheckedImage& image = check.images[i];
      SCOPED_TRACE(kImages[i].name);
      EXPECT_STREQ(image.name, kImages[i].name);
      EXPECT_EQ(image.address, i == 0 ? c.fpga_address : kImages[i].address);
      EXPECT_EQ(image.verdict, ImageVerdict::kMatches);
      EXPECT_EQ(image.expected, kImages[i].sum);
      EXPECT_EQ(image.remote, kImages[i].sum);
      EXPECT_EQ(image.answer, FormatText("CS=%08x", kImages[i].sum));
    }
    // Five reads of a second and more each, on the session's own clock.
    EXPECT_GT(check.took_us, 5000 * kMs);
    EXPECT_LE(check.took_us, rig().clock().NowUs());
  }
}

// One byte changed in any one image's area: that image differs, by exactly
// the change, and the others still match. Its version bytes are intact, so
// the identification takes a chip for current; only its sum tells.
TEST_F(VerifySession, AnyOneImageChangedInTheUnitIsNamedWithBothSums) {
  for (const Image& changed : kImages) {
    SCOPED_TRACE(changed.name);
    const uint32_t address = changed.address + 0x1234;
    uint8_t before = 0, after = 0;
    UnitCheck check;
    sim::UnitConfig unit = sim::Preset("current-unit");
    RunRecord run = Verify(unit, &check, kMethodAuto, [&](ObservingHost&) {
      before = rig().unit().flash().Read(address);
      after = static_cast<uint8_t>(before ^ 0x5A);
      rig().unit().flash().Load(address, &after, 1);
    });
    EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
    EXPECT_FALSE(check.AllMatch());
    const uint32_t remote = changed.sum - before + after;
    for (size_t i = 0; i < std::size(kImages); ++i) {
      const CheckedImage& image = check.images[i];
      if (&kImages[i] != &changed) {
        EXPECT_EQ(image.verdict, ImageVerdict::kMatches) << image.name;
        continue;
      }
      EXPECT_EQ(image.verdict, ImageVerdict::kDiffers);
      EXPECT_EQ(image.remote, remote);
      EXPECT_EQ(image.expected, changed.sum);
    }
    Lines log = LogLines(run.log);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        FormatText("Status: %s differs. Remote checksum is 0x%x, this release's is "
                                   "0x%x\n",
                                   changed.name, remote, changed.sum)),
              log.end());
    EXPECT_EQ(log.back(), kChecked);
    EXPECT_EQ(run.commands.back(), "X");
    EXPECT_EQ(rig().unit().flash().Read(address), after);
  }
}

// An answer to 'C' that holds no sum, or none at all, is "no sum read" for
// that image alone: the input is drained before each read, so bytes after
// a sum (the FPGA's here) never reach the next one.
TEST_F(VerifySession, AnAnswerWithoutASumIsNoSumReadForThatImageAlone) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.faults.commands = {Fault("C", 1, sim::FaultKind::kExtraBytes, "\r\n"),
                          Fault("C", 2, sim::FaultKind::kWrongAnswer, "CS=zz\r\n"),
                          Fault("C", 3, sim::FaultKind::kSilence)};
  UnitCheck check;
  RunRecord run = Verify(unit, &check);
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  const ImageVerdict verdicts[] = {ImageVerdict::kMatches, ImageVerdict::kNoSum,
                                   ImageVerdict::kNoSum, ImageVerdict::kMatches,
                                   ImageVerdict::kMatches};
  for (size_t i = 0; i < std::size(kImages); ++i) {
    EXPECT_EQ(check.images[i].verdict, verdicts[i]) << kImages[i].name;
  }
  EXPECT_EQ(check.images[1].answer, "CS=zz\r\n");
  EXPECT_FALSE(check.images[1].remote.has_value());
  EXPECT_EQ(check.images[2].answer, "");
  Lines log = LogLines(run.log);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Status: rx: the remote answer \"CS=zz\\x0d\\x0a\" holds no checksum. This "
                      "release's is 0x24a076d\n"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Status: tx: no remote checksum was received. This release's is "
                      "0x29c29f6\n"),
            log.end());
}

TEST_F(VerifySession, AnotherModelIsRefusedAsInAnUpdateAndNotRead) {
  sim::UnitConfig unit = sim::Preset("other-model");
  UnitCheck check;
  RunRecord run = Verify(unit, &check);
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
  EXPECT_STREQ(check.survey.model, "HalvexB");
  EXPECT_EQ(check.survey.outcome, RunOutcome::kRefused);
  for (const CheckedImage& image : check.images) {
    EXPECT_EQ(image.verdict, ImageVerdict::kNotRead) << image.name;
  }
}

// The FPGA image lies where "Z35" says; a unit that names no place has its
// FPGA image skipped with that reason, and the other four still read.
TEST_F(VerifySession, AnFpgaPlaceTheUnitDoesNotNameSkipsTheFpgaImage) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.fpga_location = "0";
  UnitCheck check;
  RunRecord run = Verify(unit, &check);
  EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
  EXPECT_EQ(check.images[0].verdict, ImageVerdict::kNoPlace);
  for (size_t i = 1; i < std::size(kImages); ++i) {
    EXPECT_EQ(check.images[i].verdict, ImageVerdict::kMatches) << kImages[i].name;
  }
  EXPECT_FALSE(check.AllMatch());
  Lines after_z35 = CheckCommands(0, /*fpga_read=*/false);
  ASSERT_GE(run.commands.size(), after_z35.size() + 1);
  EXPECT_EQ(Lines(run.commands.end() - static_cast<long>(after_z35.size()) - 1, run.commands.end()),
            Join({{"Z35"}, after_z35}));
  Lines log = LogLines(run.log);
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(Lines(log.end() - 11, log.end()),
            Join({{"Status: FPGA loc:0\n", "Status: FPGA not read: the unit named no FPGA place\n"},
                  MatchLines(kImages[1], kImages[1].address),
                  MatchLines(kImages[2], kImages[2].address),
                  MatchLines(kImages[3], kImages[3].address),
                  MatchLines(kImages[4], kImages[4].address),
                  {kChecked}}));
  ExpectUnitUnchanged(run, unit);
}

// A stop in the second before a sum is read, or in the wait for it, ends the
// check within a second as an identification's stop does: 'X', the port
// closed, a line of its own and no box.
TEST_F(VerifySession, AStopDuringAChecksumReadEndsWithinASecond) {
  const uint64_t delays_us[] = {500 * kMs, 1010 * kMs};
  for (uint64_t delay_us : delays_us) {
    SCOPED_TRACE(delay_us);
    sim::UnitConfig unit = sim::Preset("current-unit");
    // A tx sum that never comes, so the second case stops in the reply wait.
    unit.faults.commands = {Fault("C", 3, sim::FaultKind::kSilence)};
    UnitCheck check;
    RunRecord run = Verify(unit, &check, kMethodAuto, [&](ObservingHost& host) {
      host.StopAfter("Status: Reading the checksum of tx", delay_us);
    });
    EXPECT_EQ(run.outcome, RunOutcome::kStopped);
    Lines log = LogLines(run.log);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.end() - 2, log.end()),
              (Lines{"Status: Reading the checksum of tx at 0x820000\n", kCheckStopped}));
    EXPECT_TRUE(host().Boxes().empty());
    EXPECT_EQ(EndingOf(kCheckStopped), "XCS");
    EXPECT_EQ(run.commands.back(), "X");
    ASSERT_NE(host().stop_time_us(), UINT64_MAX);
    EXPECT_LE(rig().clock().NowUs() - host().stop_time_us(), 250 * kMs);
    EXPECT_EQ(check.images[1].verdict, ImageVerdict::kMatches);
    EXPECT_EQ(check.images[2].verdict, ImageVerdict::kNotRead);
    EXPECT_EQ(check.images[4].verdict, ImageVerdict::kNotRead);
    ExpectUnitUnchanged(run, unit);
  }
}

}  // namespace
}  // namespace halvex::testing
