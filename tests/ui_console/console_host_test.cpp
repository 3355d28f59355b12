// The console host: what a user sees in each output style, what the log
// holds, and a whole update in virtual time as a pipe would show it.
#include "ui/console/console_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run_update.h"
#include "rigs/virtual_rig.h"
#include "tests/ui_console/scratch_dir.h"

namespace halvex::console {
namespace {

namespace fs = std::filesystem;

// Each test runs in a directory of its own: the run writes its log into the
// current directory.
class ConsoleHostTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(dir_.path()); }
  void TearDown() override { fs::current_path(previous_); }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::ScratchDir dir_{"halvex-console"};
  fs::path previous_ = fs::current_path();
};

TEST_F(ConsoleHostTest, PlainStylePrintsEachStatusOnceAndProgressOnlyWhenItsPercentageChanges) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kPlain, UnitOutput(out), kMethodAuto);
  host.Status("Status: Connected\n", 1);
  host.Status("only in the log\n", 0);
  for (int block = 0; block < 3; ++block) {
    // The transfer sets the line, the label and the bar every fifth block.
    host.SetStatusLine("Status: Update data section 1");
    host.SetProgressLabel(kSection1, block < 2 ? "Section 1 Download Progress - 4%"
                                               : "Section 1 Download Progress - 9%");
    host.SetProgressPosition(kSection1, block < 2 ? 4 : 9);
  }
  host.Status("Status: Verifying section 1 firmware checksum\n", 1);
  host.Status("Status: Verifying section 1 firmware checksum\n", 1);
  host.SetStatusLine("Status: Update data section 0");
  host.ShowMessageBox("Checksum error! Please lower the communication speed and try again.",
                      BoxStyle::kError);

  EXPECT_EQ(out.str(),
            "Status: Connected\n"
            "Status: Update data section 1\n"
            "Section 1 Download Progress - 4%\n"
            "Section 1 Download Progress - 9%\n"
            "Status: Verifying section 1 firmware checksum\n"
            "Status: Verifying section 1 firmware checksum\n"
            "Status: Update data section 0\n"
            "error: Checksum error! Please lower the communication speed and try again.\n");
}

TEST_F(ConsoleHostTest, PlainBoxHasNoPrefixAndNoticesStayOutOfTheLog) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kPlain, UnitOutput(out), kMethodForce);
  host.SetLogFile(std::fopen("run.log", "wb"));
  host.Status("Status: Total update complete.\n", 1);
  host.Notice("Ctrl-C: a warning of the front end");
  host.ShowMessageBox("Update successfully complete!", BoxStyle::kPlain);
  host.CloseLog();

  EXPECT_EQ(out.str(),
            "Status: Total update complete.\n"
            "Ctrl-C: a warning of the front end\n"
            "Update successfully complete!\n");
  EXPECT_EQ(testing::ReadFile("run.log"), "Status: Total update complete.\n");
  EXPECT_EQ(host.UpdateMethod(), kMethodForce);
}

// The log is read on terminals too (cat, tail -f): it gets the unit's bytes
// as the console shows them. A '%' stays a '%'.
TEST_F(ConsoleHostTest, UnitBytesNeverReachTheTerminalOrTheLogAsControls) {
  const std::string text = "Status: Boot loader version is \x1b[2J\xff\r100%\n";
  const std::string shown = "Status: Boot loader version is \\x1b[2J\\xff\\x0d100%\n";
  for (OutputStyle style : {OutputStyle::kPlain, OutputStyle::kTerminal}) {
    std::ostringstream out;
    ConsoleHost host(style, UnitOutput(out), kMethodAuto);
    host.SetLogFile(std::fopen("run.log", "wb"));
    host.Status(text, 1);
    host.CloseLog();
    EXPECT_EQ(out.str(), shown);
    EXPECT_EQ(testing::ReadFile("run.log"), shown);
  }
}

TEST_F(ConsoleHostTest, TerminalStyleRedrawsTheTwoBarsInPlaceBelowTheStatusLines) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kTerminal, UnitOutput(out), kMethodAuto, [] { return 60; });
  const std::string erase = "\x1b[2A\r\x1b[J";
  // 60 columns: labels padded to 36, bars of 21 cells, 59 characters a line.
  const std::string empty_bar = "[.....................]";
  const std::string s1_default = "Section 1 Download Progress         " + empty_bar + "\n";
  const std::string s1_full_label = "Section 1 Download Progress - 100%  ";
  const std::string s0_default = "Section 0 Download Progress         " + empty_bar + "\n";

  host.Status("Status: Connected\n", 1);
  EXPECT_EQ(out.str(), "Status: Connected\n");

  out.str("");
  host.SetProgressLabel(kSection1, "Section 1 Download Progress - 100%");
  EXPECT_EQ(out.str(), s1_full_label + empty_bar + "\n" + s0_default);

  out.str("");
  host.SetProgressPosition(kSection1, 100);
  const std::string s1_full = s1_full_label + "[#####################]\n";
  EXPECT_EQ(out.str(), erase + s1_full + s0_default);

  out.str("");
  host.SetProgressPosition(kSection0, 50);
  const std::string s0_half = "Section 0 Download Progress         [##########...........]\n";
  EXPECT_EQ(out.str(), erase + s1_full + s0_half);

  out.str("");
  host.Status("Status: Erasing section 0\n", 1);
  EXPECT_EQ(out.str(), erase + "Status: Erasing section 0\n" + s1_full + s0_half);

  // The box goes below the bars, which stay as they were.
  out.str("");
  host.ShowMessageBox("Erase check failed", BoxStyle::kPlain);
  EXPECT_EQ(out.str(), "Erase check failed\n");
  EXPECT_EQ(s1_default.size(), 60u);  // 59 characters and the newline
}

// Two units on one terminal: a line each, kept in place below what is
// printed, with the port, both percentages and the last status line.
TEST_F(ConsoleHostTest, UnitsOnATerminalKeepOneLineEachAndPrintTheirBoxesAboveThem) {
  std::ostringstream out;
  UnitBoard board(out, {"/dev/ttyUSB0", "COM3"}, true, [] { return 50; });
  ConsoleHost first(OutputStyle::kTerminal, UnitOutput(board, 0, "/dev/ttyUSB0"), kMethodAuto);
  ConsoleHost second(OutputStyle::kTerminal, UnitOutput(board, 1, "COM3"), kMethodAuto);
  const std::string erase = "\x1b[2A\r\x1b[J";

  first.Status("Status: Connected\n", 1);
  EXPECT_EQ(out.str(),
            "/dev/ttyUSB0  S1   0%  S0   0%  Status: Connected\n"
            "COM3          S1   0%  S0   0%  \n");

  out.str("");
  second.SetProgressLabel(kSection0, "Section 0 Download Progress - 45%");  // shown as the bar
  second.SetProgressPosition(kSection0, 45);
  second.Status("Status: Verifying section 0 firmware checksum\n", 1);  // cut at 49 columns
  EXPECT_EQ(out.str(), erase +
                           "/dev/ttyUSB0  S1   0%  S0   0%  Status: Connected\n"
                           "COM3          S1   0%  S0  45%  \n" +
                           erase +
                           "/dev/ttyUSB0  S1   0%  S0   0%  Status: Connected\n"
                           "COM3          S1   0%  S0  45%  Status: Verifying\n");

  out.str("");
  second.ShowMessageBox("Checksum error!", BoxStyle::kError);
  EXPECT_EQ(out.str(), erase +
                           "COM3: error: Checksum error!\n"
                           "/dev/ttyUSB0  S1   0%  S0   0%  Status: Connected\n"
                           "COM3          S1   0%  S0  45%  Status: Verifying\n");

  // After the last run the lines stay; what follows goes below them.
  out.str("");
  board.Close();
  board.Print("summary\n");
  EXPECT_EQ(out.str(), "summary\n");
}

// A link's name is anybody's choice (a pty's, a udev rule's): on the board's
// lines and before each unit's printed lines it reaches the terminal escaped,
// and the board's own sequences are all that is left of ESC and BEL.
TEST_F(ConsoleHostTest, UnitsOnATerminalShowTheirPortNamesEscaped) {
  const std::string hostile = "/tmp/\x1b]0;owned\x07\x1b[2J";
  const std::string escaped = "/tmp/\\x1b]0;owned\\x07\\x1b[2J";
  std::ostringstream out;
  UnitBoard board(out, {hostile, "COM3"}, true, [] { return 100; });
  ConsoleHost first(OutputStyle::kTerminal, UnitOutput(board, 0, hostile), kMethodAuto);
  first.Status("Status: Connected\n", 1);
  first.ShowMessageBox("Checksum error!", BoxStyle::kError);

  const std::string erase = "\x1b[2A\r\x1b[J";
  const std::string lines = escaped + "  S1   0%  S0   0%  Status: Connected\n" + "COM3" +
                            std::string(escaped.size() - 4, ' ') + "  S1   0%  S0   0%  \n";
  EXPECT_EQ(out.str(), lines + erase + escaped + ": error: Checksum error!\n" + lines);
}

TEST_F(ConsoleHostTest, TerminalTooNarrowForBarsShowsTheLabelsCut) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kTerminal, UnitOutput(out), kMethodAuto, [] { return 20; });
  host.SetProgressLabel(kSection0, "Section 0 Download Progress - 7%");
  EXPECT_EQ(out.str(), "Section 1 Download \nSection 0 Download \n");
}

TEST_F(ConsoleHostTest, JsonStyleGivesOneObjectPerHostOperation) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kJson, UnitOutput(out), kMethodAuto);
  host.Status("Status: Connected\n", 1);
  host.Status("Status: RX fw ver = 1002100, rd:\"\\\xe9\x01\n", 0);
  host.SetStatusLine("Status: Update data section 0");
  host.SetStatusLine("Status: Update data section 0");
  host.SetProgressLabel(kSection0, "Section 0 Download Progress - 45%");
  host.SetProgressPosition(kSection0, 45);
  host.Notice("Ctrl-C");
  host.ShowMessageBox("Update cannot be made.", BoxStyle::kError);

  EXPECT_EQ(out.str(),
            "{\"event\":\"status\",\"text\":\"Status: Connected\\n\",\"show\":1}\n"
            "{\"event\":\"status\",\"text\":\"Status: RX fw ver = 1002100, "
            "rd:\\\"\\\\\\u00e9\\u0001\\n\",\"show\":0}\n"
            "{\"event\":\"status_line\",\"text\":\"Status: Update data section 0\"}\n"
            "{\"event\":\"status_line\",\"text\":\"Status: Update data section 0\"}\n"
            "{\"event\":\"label\",\"section\":0,\"text\":\"Section 0 Download Progress - 45%\"}\n"
            "{\"event\":\"progress\",\"section\":0,\"position\":45}\n"
            "{\"event\":\"notice\",\"text\":\"Ctrl-C\"}\n"
            "{\"event\":\"box\",\"style\":\"error\",\"text\":\"Update cannot be made.\"}\n");
}

TEST_F(ConsoleHostTest, StopIsRequestedOnlyWhenTheFrontEndAsks) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kPlain, UnitOutput(out), kMethodAuto);
  EXPECT_FALSE(host.StopRequested());
  host.RequestStop();
  EXPECT_TRUE(host.StopRequested());
  EXPECT_EQ(out.str(), "");
}

// A whole update of a unit with only section 0 due, as a pipe shows it: the
// log's lines in order, a progress line per new percentage rather than per
// block, and the box last.
TEST_F(ConsoleHostTest, WholeRunThroughAPipeShowsTheLogLinesProgressAndTheBox) {
  VirtualRig rig(sim::Preset("current-unit"));
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kPlain, UnitOutput(out), kMethodAuto);
  ASSERT_EQ(RunUpdate(host, rig.port_name(), 115200, rig.surroundings()), RunOutcome::kSuccess);
  host.CloseLog();
  ASSERT_TRUE(rig.unit().Report().bootable);

  std::vector<std::string> shown = Lines(out.str());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Update successfully complete!");
  shown.pop_back();

  std::vector<std::string> status_lines;
  std::vector<std::string> progress[2];
  for (const std::string& line : shown) {
    if (line.starts_with("Section 0 Download Progress - ")) {
      progress[0].push_back(line);
    } else if (line.starts_with("Section 1 Download Progress - ")) {
      progress[1].push_back(line);
    } else if (line != "Status: Update data section 0") {
      status_lines.push_back(line);
    }
  }
  EXPECT_EQ(status_lines, Lines(testing::ReadFile("solvaro_update.log", true)));
  EXPECT_EQ(progress[1], std::vector<std::string>{"Section 1 Download Progress - 100%"});
  // 104 blocks of 4096 bytes: a label every fifth block, each a new percentage.
  ASSERT_GE(progress[0].size(), 15u);
  EXPECT_LE(progress[0].size(), 21u);
  for (size_t i = 1; i < progress[0].size(); ++i) EXPECT_NE(progress[0][i], progress[0][i - 1]);
  EXPECT_EQ(progress[0].back(), "Section 0 Download Progress - 100%");
}

}  // namespace
}  // namespace halvex::console
