// Complete update runs against the simulated unit, in virtual time: the exact
// log, every command the unit heard, the unit's flash as the oracle judges it,
// and the success box.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

using sim::AreaId;
using sim::Content;

constexpr char kSuccessBox[] = "Update successfully complete!";

class CompleteRun : public RunTest {
 protected:
  // Everything a successful run must leave behind.
  void ExpectSuccess(const RunRecord& run, const Lines& log, const Lines& commands, bool scratch) {
    EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
    EXPECT_EQ(LogLines(run.log), log);
    EXPECT_EQ(run.commands, commands);
    HostEvent box = OnlyBox();
    EXPECT_EQ(box.text, kSuccessBox);
    EXPECT_EQ(box.value, static_cast<int>(BoxStyle::kPlain));
    // The port closes between the last two status lines, and no 'X' is sent.
    EXPECT_EQ(EndingOf("Status: Update to section 0 is complete\n"), "SCB");
    EXPECT_TRUE(PortFreeAgain());
    EXPECT_EQ(host().label(kSection1), "Section 1 Download Progress - 100%");
    EXPECT_EQ(host().position(kSection1), 100);
    EXPECT_EQ(host().label(kSection0), "Section 0 Download Progress - 100%");
    EXPECT_EQ(host().position(kSection0), 100);
    for (AreaId id : {AreaId::kSection0, AreaId::kFpga, AreaId::kRx, AreaId::kTx, AreaId::kNtx}) {
      EXPECT_TRUE(run.report.area(id).holds_image()) << run.report.area(id).name;
    }
    if (scratch) {
      EXPECT_TRUE(run.report.area(AreaId::kScratch).holds_image());
    }
    EXPECT_TRUE(run.report.bootable);
    EXPECT_TRUE(run.report.told_finish);
    EXPECT_FALSE(run.report.told_abort);
  }

  // The section 0 bar's first position after the status text `start`.
  int FirstSection0PositionAfter(const std::string& start) const {
    const auto& events = host_->events();
    auto from = std::find_if(events.begin(), events.end(), [&](const HostEvent& e) {
      return e.kind == HostEvent::kStatus && e.text == start;
    });
    auto it = std::find_if(from, events.end(), [](const HostEvent& e) {
      return e.kind == HostEvent::kPosition && e.value == kSection0;
    });
    return it == events.end() ? -1 : it->position;
  }
};

TEST_F(CompleteRun, DirectWithEverythingDue) {
  // In its boot loader, old firmware, blank flash, no answer to the FPGA probe.
  RunRecord run = Run(sim::Preset("fresh-unit"));
  ExpectSuccess(
      run,
      Join({ConnectLines(), IdentifyLines(kBlankChip, kBlankChip, kBlankChip, "010118"),
            ModeLines(true), FpgaLines(), Section0EraseLines(WriteMode::kDirect),
            ChipEraseLines(ChipId::kRx, false), ChipEraseLines(ChipId::kTx, false),
            ChipEraseLines(ChipId::kNtx, false), ChipWriteLines(ChipId::kRx, 286737),
            ChipWriteLines(ChipId::kTx, 573474), ChipWriteLines(ChipId::kNtx, 860211),
            Section0WriteLines(WriteMode::kDirect)}),
      Join({ConnectCommands(), IdentifyCommands(kBlankChip, kBlankChip, kBlankChip),
            ModeCommands(true), ProbeCommands(), FpgaCommands(2048),
            Section0EraseCommands(WriteMode::kDirect), ChipEraseCommands(ChipId::kRx),
            ChipEraseCommands(ChipId::kTx), ChipEraseCommands(ChipId::kNtx),
            ChipWriteCommands(ChipId::kRx, 2048, true), ChipWriteCommands(ChipId::kTx, 2048, true),
            ChipWriteCommands(ChipId::kNtx, 2048, true),
            Section0WriteCommands(WriteMode::kDirect)}),
      false);
  // 860,211 chip bytes of 1,285,693 before the section 0 transfer's first report.
  EXPECT_EQ(FirstSection0PositionAfter("   Start downloading at addr:0x20000\n"), 67);
}

TEST_F(CompleteRun, ScratchWithOnlySection0Due) {
  RunRecord run = Run(sim::Preset("current-unit"));
  ExpectSuccess(
      run,
      Join({ConnectLines(), IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
            ModeLines(false), Section0EraseLines(WriteMode::kScratch),
            Section0WriteLines(WriteMode::kScratch)}),
      Join({ConnectCommands(), IdentifyCommands(kCurrentRx, kCurrentTx, kCurrentNtx),
            ModeCommands(false), ProbeCommands(), Section0EraseCommands(WriteMode::kScratch),
            Section0WriteCommands(WriteMode::kScratch)}),
      true);
  // With no chip bytes the bar measures section 0 alone: 16,384 of 425,482.
  EXPECT_EQ(FirstSection0PositionAfter("   Start downloading at addr:0xb00000\n"), 3);
}

TEST_F(CompleteRun, OnlyTxNotCurrent) {
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.tx = Content::kOld;
  RunRecord run = Run(unit);
  ExpectSuccess(
      run,
      Join({ConnectLines(), IdentifyLines(kCurrentRx, kOldChip, kCurrentNtx, "042019"),
            ModeLines(false), Section0EraseLines(WriteMode::kScratch),
            ChipEraseLines(ChipId::kTx, false), ChipWriteLines(ChipId::kTx, 286737),
            Section0WriteLines(WriteMode::kScratch)}),
      Join({ConnectCommands(), IdentifyCommands(kCurrentRx, kOldChip, kCurrentNtx),
            ModeCommands(false), ProbeCommands(), Section0EraseCommands(WriteMode::kScratch),
            ChipEraseCommands(ChipId::kTx), ChipWriteCommands(ChipId::kTx, 4096, true),
            Section0WriteCommands(WriteMode::kScratch)}),
      true);
  // The tx transfer's bar runs against 286,737 + 425,482 bytes: its last
  // report, after 69 blocks of 4096, shows 39.
  int highest = 0;
  for (const HostEvent& e : host().events()) {
    if (e.kind == HostEvent::kStatus && e.text.starts_with("Status: extra len")) break;
    if (e.kind == HostEvent::kPosition && e.value == kSection0) highest = e.position;
  }
  EXPECT_EQ(highest, 39);
}

// A forced current chip is erased, then written and verified like one that was
// not current, in either write mode, so no successful run leaves a chip area
// blank or broken; its stored image is not checked at identification, and
// its log has neither a start, an "extra len" nor an OK line.
struct ForcedRewriteCase {
  const char* preset;  // interrupted: in its boot loader, the rest current
  WriteMode mode;
  bool boot_loader;
  uint32_t block;
  const char* start_line;
  int first_position;
};

TEST_F(CompleteRun, ForceRewritesAndVerifiesCurrentChipsInEitherMode) {
  for (const ForcedRewriteCase& c :
       {ForcedRewriteCase{"current-unit", WriteMode::kScratch, false, 4096,
                          "   Start downloading at addr:0xb00000\n", 68},
        ForcedRewriteCase{"interrupted", WriteMode::kDirect, true, 2048,
                          "   Start downloading at addr:0x20000\n", 67}}) {
    SCOPED_TRACE(c.preset);
    RunRecord run = Run(sim::Preset(c.preset), kMethodForce);
    ExpectSuccess(
        run,
        Join({ConnectLines(), IdentifyLines(kCurrentRx, kCurrentTx, kCurrentNtx, "042019"),
              ModeLines(c.boot_loader), FpgaLines(), Section0EraseLines(c.mode),
              ChipEraseLines(ChipId::kRx, true), ChipEraseLines(ChipId::kTx, true),
              ChipEraseLines(ChipId::kNtx, true), Section0WriteLines(c.mode)}),
        Join({ConnectCommands(), IdentifyCommands(kCurrentRx, kCurrentTx, kCurrentNtx, true),
              ModeCommands(c.boot_loader), ProbeCommands(), FpgaCommands(c.block),
              Section0EraseCommands(c.mode), ChipEraseCommands(ChipId::kRx),
              ChipEraseCommands(ChipId::kTx), ChipEraseCommands(ChipId::kNtx),
              ChipWriteCommands(ChipId::kRx, c.block, true),
              ChipWriteCommands(ChipId::kTx, c.block, true),
              ChipWriteCommands(ChipId::kNtx, c.block, true), Section0WriteCommands(c.mode)}),
        c.mode == WriteMode::kScratch);
    EXPECT_EQ(FirstSection0PositionAfter(c.start_line), c.first_position);
  }
}

TEST(Section0Transfer, BlocksAsTheUnitExpectsThem) {
  auto count = [](const Lines& commands, const std::string& text) {
    return std::count(commands.begin(), commands.end(), text);
  };
  Lines direct = TransferCommands(0x020000, 0x087E0A, 2048);
  EXPECT_EQ(count(direct, "D"), 208);  // 207 of 2048 bytes and one of 1546
  EXPECT_EQ(direct.front(), "L000800");
  EXPECT_EQ(direct[direct.size() - 3], "L00060A");
  Lines scratch = TransferCommands(0xB00000, 0xB67E0A, 4096);
  EXPECT_EQ(count(scratch, "D"), 104);  // 103 of 4096 bytes and one of 3594
  EXPECT_EQ(scratch[scratch.size() - 3], "L000E0A");
}

// Whether the FPGA phase runs: a unit older than 020219 or newer than this
// updater, the method Force, or any answer to "Z6a" but "Ok".
TEST_F(CompleteRun, FpgaPhaseEntry) {
  struct Case {
    uint32_t revision;
    const char* probe_answer;
    Method method;
    bool performed;
  };
  const Case cases[] = {
      {0x020219, "Ok", kMethodAuto, false}, {0x042019, "Ok", kMethodAuto, false},
      {0x123118, "Ok", kMethodAuto, true},  {0x010120, "Ok", kMethodAuto, true},
      {0x042019, "Ok", kMethodForce, true}, {0x042019, "OK", kMethodAuto, true},
      {0x042019, "", kMethodAuto, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.revision << " " << c.probe_answer << " " << c.method);
    sim::UnitConfig unit = sim::Preset("current-unit");
    unit.section0 = Content::kOld;  // so that the unit reports the revision set here
    unit.sw_revision = c.revision;
    unit.fpga_probe_answer = c.probe_answer;
    RunRecord run = Run(unit, c.method);
    EXPECT_EQ(run.outcome, RunOutcome::kSuccess);
    EXPECT_TRUE(run.report.bootable);
    auto probe_end = std::find(run.commands.begin(), run.commands.end(), "K");
    ASSERT_NE(probe_end, run.commands.end());
    // A skipped phase sends nothing: the section 0 erase follows "K".
    EXPECT_EQ(*(probe_end + 1), c.performed ? "Z35" : "L000004");
    EXPECT_EQ(run.log.find("Using FPGA loc:") != std::string::npos, c.performed);
    EXPECT_EQ(host().label(kSection1), "Section 1 Download Progress - 100%");
    EXPECT_EQ(host().position(kSection1), 100);
  }
}

}  // namespace
}  // namespace halvex::testing
