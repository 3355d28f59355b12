// Every way a run ends short of success, against the simulated unit with its
// faults: the log's last lines, the one box with its text and style, the
// order of the status line, the box, 'X' and the port's closing, the outcome,
// and the port free again afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "tests/engine/expected.h"
#include "tests/engine/run_fixture.h"

namespace halvex::testing {
namespace {

using sim::CommandFault;
using sim::FaultKind;

constexpr char kConnectFailed[] =
    "Failed to connect to Solvaro Video Processor. Please check all settings and make sure the "
    "unit is on, then try again. If you repeatedly get this message, try UNPLUG the POWER ADAPTER "
    "to the unit and then PLUG the POWER ADAPTER back to the unit, and immediately run this "
    "program and click on the Start button within 10 SECONDS, while the unit is still in "
    "\"booting\" mode. If it still fails, please contact Solvaro for repair and/or services.";
constexpr char kSpeedFailed[] =
    "Cannot connect to Solvaro Video Processor at current baud rate. Please lower the connection "
    "speed and try again.";
constexpr char kDownloadFailed[] =
    "Download failed. Please lower the communication speed and try again.";
constexpr char kChecksumError[] =
    "Checksum error! Please lower the communication speed and try again.";
constexpr char kStopped[] =
    "Update stopped before it was complete. The unit may not start until it is updated again: "
    "run the update again.";

sim::UnitConfig With(const char* preset, std::vector<CommandFault> faults, int fpga_area = 0) {
  sim::UnitConfig unit = sim::Preset(preset);
  unit.faults.commands = std::move(faults);
  if (fpga_area) unit.fpga_location = "09";
  return unit;
}

struct ExitCase {
  const char* name;
  sim::UnitConfig unit;
  Method method;
  RunOutcome outcome;
  const char* ending;  // 'S' status line, 'B' box, 'X' the byte 'X', 'C' port closed
  Lines last_lines;    // the log ends with these; the last is the exit's status line if it has one
  const char* box;
  BoxStyle style;
};

class RunExit : public RunTest {
 protected:
  void Check(const ExitCase& c, const RunRecord& run) {
    EXPECT_EQ(run.outcome, c.outcome);
    Lines log = LogLines(run.log);
    ASSERT_GE(log.size(), c.last_lines.size());
    EXPECT_EQ(Lines(log.end() - static_cast<std::ptrdiff_t>(c.last_lines.size()), log.end()),
              c.last_lines);
    HostEvent box = OnlyBox();
    EXPECT_EQ(box.text, c.box);
    EXPECT_EQ(box.value, static_cast<int>(c.style));
    std::string ending = c.ending;
    bool has_status = ending.find('S') != std::string::npos;
    EXPECT_EQ(EndingOf(has_status ? c.last_lines.back() : ""), ending);
    bool aborted = ending.find('X') != std::string::npos;
    EXPECT_EQ(run.report.told_abort, aborted);
    if (aborted) {
      EXPECT_EQ(run.commands.back(), "X");  // 'X' is the last byte the unit gets
    }
    EXPECT_FALSE(run.report.told_finish);
    EXPECT_TRUE(PortFreeAgain());
  }
};

TEST_F(RunExit, EveryFailureRow) {
  const ExitCase cases[] = {
      {"no Ok to the first link check",
       With("current-unit", {Fault("e", 1, FaultKind::kWrongAnswer, "OK")}),
       kMethodAuto,
       RunOutcome::kConnectionFailed,
       "CB",
       {"Status: Connect to Solvaro Video Processor...\n"},
       kConnectFailed,
       BoxStyle::kError},
      {"no Ok after the speed change",
       With("current-unit", {Fault("e", 22, FaultKind::kWrongAnswer, "OK")}),
       kMethodAuto,
       RunOutcome::kConnectionFailed,
       "XCB",
       {"Status: Connect to Solvaro Video Processor...\n", "Status: Set communication speed...\n"},
       kSpeedFailed,
       BoxStyle::kError},
      {"another model",
       sim::Preset("other-model"),
       kMethodAuto,
       RunOutcome::kRefused,
       "SXCB",
       {"Status: Checking firmware version...\n",
        "Error: Need HalvexB update sw. This update is for the HalvexA-- id(15). SW Rev:042019 "
        "Serial: 1111\n"},
       "Update cannot be made.",
       BoxStyle::kError},
      {"FPGA location neither 00 nor 99",
       With("current-unit", {}, 1),
       kMethodForce,
       RunOutcome::kFpgaLocationFailed,
       "SBXC",
       {"This updater is Rev:042019\n", "Status: Checking the mode of communication...\n",
        "Status: We are in normal operation mode\n", "Status: FPGA location chk failed.\n"},
       "FPGA location chk failed",
       BoxStyle::kPlain},
      {"section 1 erase silent",
       With("current-unit", {Fault("S79", 1, FaultKind::kSilence)}),
       kMethodForce,
       RunOutcome::kEraseFailed,
       "SBXC",
       {"Using FPGA loc:00\n", "Status: erase failed.\n"},
       "Erase check failed",
       BoxStyle::kPlain},
      {"section 0 erase stalls after its first progress byte",
       With("current-unit", {Fault("S7958a7", 1, FaultKind::kEraseStall)}),
       kMethodAuto,
       RunOutcome::kEraseFailed,
       "SBXC",
       {"Status: Erasing sector 88 to 91\n", "Status: Erasing 0\n", "Status: erase failed.\n"},
       "Erase check failed",
       BoxStyle::kPlain},
      {"rx erase silent",
       With("fresh-unit", {Fault("S793Ec1", 1, FaultKind::kSilence)}),
       kMethodAuto,
       RunOutcome::kEraseFailed,
       "SBXC",
       {"Status: rxlen= 0\n", "Status: Erasing for rx9777\n", "Status: Rx erase failed.\n"},
       "Erase Rx check failed",
       BoxStyle::kPlain},
      {"tx erase silent after the rx erase passed",
       With("fresh-unit", {Fault("S7941be", 1, FaultKind::kSilence)}),
       kMethodAuto,
       RunOutcome::kEraseFailed,
       "SBXC",
       {"Status: Erasing 2\n", "Status: txlen= 0\n", "Status: Erasing for tx9777\n",
        "Status: Tx erase failed.\n"},
       "Erase Tx check failed",
       BoxStyle::kPlain},
      {"ntx erase silent",
       With("fresh-unit", {Fault("S7944bb", 1, FaultKind::kSilence)}),
       kMethodAuto,
       RunOutcome::kEraseFailed,
       "SBXC",
       {"Status: ntxlen= 0\n", "Status: Erasing for ntx9777\n", "Status: nTx erase failed.\n"},
       "Erase nTx check failed",
       BoxStyle::kPlain},
      // Forced, a current unit's chips are not checked at identification.
      {"section 1 checksum",
       With("current-unit", {Fault("C", 1, FaultKind::kChecksumOffByOne)}),
       kMethodForce,
       RunOutcome::kChecksumFailed,
       "SBXC",
       {"Status: Verifying section 1 firmware checksum\n", "num_sect=23\n",
        "Status: Error verifying checksum. Remote checksum is 0xd030270 Actual checksum is "
        "0xd03026f\n"},
       kChecksumError,
       BoxStyle::kError},
      {"rx checksum",
       With("fresh-unit", {Fault("C", 2, FaultKind::kChecksumOffByOne)}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBXC",
       {"Status: Start downloading Rx\n", "Status: extra len 286737\n",
        "Status: Error on rx checksum. Remote checksum is 0x24a076e Actual checksum is "
        "0x24a076d\n"},
       kChecksumError,
       BoxStyle::kError},
      {"tx checksum",
       With("fresh-unit", {Fault("C", 3, FaultKind::kChecksumOffByOne)}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBXC",
       {"Status: Start downloading Tx\n", "Status: extra len 573474\n",
        "Status: Error on tx checksum. Remote checksum is 0x29c29f7 Actual checksum is "
        "0x29c29f6\n"},
       kChecksumError,
       BoxStyle::kError},
      {"ntx checksum",
       With("fresh-unit", {Fault("C", 4, FaultKind::kChecksumOffByOne)}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBXC",
       {"Status: Start downloading nTx\n", "Status: extra len 860211\n",
        "Status: Error on ntx checksum. Remote checksum is 0x27c1a27 Actual checksum is "
        "0x27c1a26\n"},
       kChecksumError,
       BoxStyle::kError},
      {"section 0 checksum: no 'X'",
       With("current-unit", {Fault("C", 4, FaultKind::kChecksumOffByOne)}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBC",
       {"Status: Verifying section 0 firmware checksum\n",
        "Status: Error verifying checksum. Remote checksum is 0x225a3c6 Actual checksum is "
        "0x225a3c5\n"},
       kChecksumError,
       BoxStyle::kError},
      // An answer without a checksum is a failure whatever the expected sum,
      // and the line says what came instead of a value.
      {"section 0 checksum answer garbled",
       With("current-unit", {Fault("C", 4, FaultKind::kWrongAnswer, "CS=zz\r")}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBC",
       {"Status: Verifying section 0 firmware checksum\n",
        "Status: Error verifying checksum. The remote answer \"CS=zz\\x0d\" holds no checksum. "
        "Actual checksum is 0x225a3c5\n"},
       kChecksumError,
       BoxStyle::kError},
      {"section 0 checksum not answered",
       With("current-unit", {Fault("C", 4, FaultKind::kSilence)}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBC",
       {"Status: Verifying section 0 firmware checksum\n",
        "Status: Error verifying checksum. No remote checksum was received. Actual checksum is "
        "0x225a3c5\n"},
       kChecksumError,
       BoxStyle::kError},
      {"rx checksum not answered",
       With("fresh-unit", {Fault("C", 2, FaultKind::kSilence)}),
       kMethodAuto,
       RunOutcome::kChecksumFailed,
       "SBXC",
       {"Status: extra len 286737\n",
        "Status: Error on rx checksum. No remote checksum was received. Actual checksum is "
        "0x24a076d\n"},
       kChecksumError,
       BoxStyle::kError},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Check(c, Run(c.unit, c.method));
  }
}

// A transfer that goes out short: the unit stops taking bytes in the middle
// of a block. 'X' and the close come before the status line and the box.
TEST_F(RunExit, FailedTransfers) {
  struct Case {
    const char* preset;
    const char* start;  // the status text just before the transfer
    const char* line;
  };
  const Case cases[] = {
      {"fresh-unit", "Status: Start downloading Rx\n",
       "Status: Download failed at rx. Please retry\n"},
      {"fresh-unit", "Status: Start downloading Tx\n",
       "Status: Download failed at tx. Please retry\n"},
      {"fresh-unit", "Status: Start downloading nTx\n",
       "Status: Download failed at ntx. Please retry\n"},
      {"current-unit", "   Start downloading at addr:0xb00000\n",
       "Status: Download failed. Please retry\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Where the transfer starts, in bytes the unit has taken.
    Run(sim::Preset(c.preset), kMethodAuto, 115200, false,
        [&](ObservingHost& host) { host.CountBytesAt(c.start); });
    uint64_t start = host().counted_bytes();
    ASSERT_GT(start, 0u);

    sim::UnitConfig unit = sim::Preset(c.preset);
    unit.faults.stall_at_byte = start + 10000;
    unit.faults.stall_ms = 3000;
    RunRecord run = Run(unit);
    Check({c.start,
           unit,
           kMethodAuto,
           RunOutcome::kDownloadFailed,
           "XCSB",
           {"Comm Error\n", c.line},
           kDownloadFailed,
           BoxStyle::kError},
          run);
  }
}

// The FPGA transfer's result is no exit of its own: the checksum finds the gap.
TEST_F(RunExit, FailedFpgaTransferEndsAtItsChecksum) {
  Run(sim::Preset("current-unit"), kMethodForce, 115200, false,
      [](ObservingHost& host) { host.CountBytesAt("Status: Erasing 22\n"); });
  sim::UnitConfig unit = sim::Preset("current-unit");
  unit.faults.stall_at_byte = host().counted_bytes() + 100000;
  unit.faults.stall_ms = 3000;
  RunRecord run = Run(unit, kMethodForce);
  EXPECT_EQ(run.outcome, RunOutcome::kChecksumFailed);
  Lines log = LogLines(run.log);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], "Comm Error\n");
  EXPECT_EQ(log[log.size() - 3], "Status: Verifying section 1 firmware checksum\n");
  // The unit's answers to the transfer's filler bytes come first, so no
  // checksum is read at all.
  EXPECT_TRUE(log.back().starts_with("Status: Error verifying checksum. The remote answer \"Ok"))
      << log.back();
  EXPECT_EQ(EndingOf(log.back()), "SBXC");
  EXPECT_EQ(OnlyBox().text, kChecksumError);
}

// The user's stop (a console's second Ctrl-C) ends the run like a failure,
// at the wait where it comes (an erase ends at its next poll) and never
// within a block.
TEST_F(RunExit, StopRequests) {
  struct Case {
    const char* preset;
    const char* stop_at;       // a status text or status line
    const char* last_command;  // before the 'X'
    const char* last_line;     // before the stop line
  };
  const Case cases[] = {
      {"current-unit", "Status: Connected", "e", "Status: Connected\n"},
      {"fresh-unit", "Status: Erasing 0", "S7908f7", "Status: Erasing 0\n"},
      {"fresh-unit", "Status: Update data section 1", "D", "Status: Erasing 22\n"},
      {"fresh-unit", "Status: Erasing for tx9777", "S7941be", "Status: Erasing for tx9777\n"},
      {"current-unit", "Status: Update data section 0", "D",
       "   Start downloading at addr:0xb00000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_at);
    sim::UnitConfig unit = sim::Preset(c.preset);
    RunRecord run =
        Run(unit, kMethodAuto, 115200, false, [&](ObservingHost& host) { host.StopAt(c.stop_at); });
    Check({c.stop_at,
           unit,
           kMethodAuto,
           RunOutcome::kStopped,
           "XCSB",
           {c.last_line, "Status: Update stopped by the user.\n"},
           kStopped,
           BoxStyle::kError},
          run);
    ASSERT_GE(run.commands.size(), 2u);
    EXPECT_EQ(run.commands[run.commands.size() - 2], c.last_command);
    // Every block went out whole: the unit framed 'X' as a command.
    EXPECT_EQ(run.report.ignored_bytes, 0u);
  }
}

// The program's own images are checked at the start: a damaged program file
// ends the run with "Internal error" before the port is opened or a log made.
TEST(ImageCheckAtStart, ImagesThatAreNotTheReleasesEndTheRunBeforeAnythingIsSent) {
  using Bytes = std::vector<uint8_t>;
  const Images good = BindImages();
  struct Damage {
    const char* name;
    ImageRef Images::*image;
    std::function<void(Bytes&)> change;
  };
  const Damage damages[] = {
      {"a byte of section 0's sent part", &Images::section0, [](Bytes& b) { b[0x20000] ^= 1; }},
      {"the FPGA image's last byte", &Images::fpga, [](Bytes& b) { b.back() ^= 1; }},
      {"a chip image's version", &Images::tx, [](Bytes& b) { b[0xDE19] ^= 1; }},
      {"a chip image one byte short", &Images::ntx, [](Bytes& b) { b.pop_back(); }},
      {"a chip image one byte long", &Images::rx, [](Bytes& b) { b.push_back(0); }},
      {"no section 0", &Images::section0, [](Bytes& b) { b.clear(); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const ImageRef& original = good.*damage.image;
    Bytes bytes(original.data, original.data + original.length);
    damage.change(bytes);
    Images images = good;
    images.*damage.image =
        bytes.empty() ? ImageRef{} : ImageRef{bytes.data(), static_cast<uint32_t>(bytes.size())};

    CurrentScratchDir dir;
    VirtualRig rig(sim::Preset("current-unit"));
    RecordingHost host;
    RunSurroundings surroundings = rig.surroundings();
    surroundings.images = &images;
    EXPECT_EQ(RunUpdate(host, rig.port_name(), 115200, surroundings), RunOutcome::kInternalError);
    ASSERT_EQ(host.events().size(), 1u);
    EXPECT_EQ(host.events()[0].kind, HostEvent::kBox);
    EXPECT_EQ(host.events()[0].text, "Internal error");
    EXPECT_EQ(host.events()[0].value, static_cast<int>(BoxStyle::kError));
    EXPECT_TRUE(rig.line().trace().empty()) << "the port was opened or a byte sent";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "solvaro_update.log"));
  }
}

}  // namespace
}  // namespace halvex::testing
