// The console host: what a user sees in each output style, what the log
// holds, and a whole update in virtual time as a pipe would show it.
#include "ui/console/console_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/messages.h"
#include "engine/run_update.h"
#include "forecast/prediction.h"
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

  // A prediction that has come at once: the whole update takes `ms`.
  static Predictor Predicted(uint64_t ms) {
    return [ms](const UnitSurvey&, Method) {
      std::promise<std::optional<uint64_t>> predicted;
      predicted.set_value(ms);
      return predicted.get_future().share();
    };
  }
  // The plan of a unit whose images are all current but section 0, in scratch mode.
  static UnitSurvey CurrentUnitPlan() {
    return SurveyVirtualUnit(sim::Preset("current-unit"), 115200);
  }

  testing::ScratchDir dir_{"halvex-console"};
  fs::path previous_ = fs::current_path();
  uint64_t now_ms_ = 0;
  MillisecondClock clock_ = [this] { return now_ms_; };
};

// The images the run leaves are said once its plan is known; the one it
// writes is named with its own percentage (not the dialog's bar), once per
// new percentage, with the time taken and the time the prediction leaves.
TEST_F(ConsoleHostTest, PlainStyleNamesWhatIsWrittenAndWhatIsNotWithTheTimes) {
  std::ostringstream out;
  ConsoleHost host(OutputStyle::kPlain, UnitOutput(out), kMethodAuto, nullptr, clock_,
                   Predicted(60000));
  host.Status("Status: Connected\n", 1);
  host.Status("only in the log\n", 0);
  host.Planned(CurrentUnitPlan());
  // The FPGA image is not written: its bar set full says nothing.
  host.SetProgressLabel(kSection1, "Section 1 Download Progress - 100%");
  host.SetProgressPosition(kSection1, 100);
  host.Writing("section 0");
  now_ms_ = 12400;
  for (int block = 0; block < 3; ++block) {
    // The transfer sets the line, the label and the bar every fifth block.
    host.SetStatusLine("Status: Update data section 0");
    host.SetProgressLabel(kSection0, block < 2 ? "Section 0 Download Progress - 4%"
                                               : "Section 0 Download Progress - 9%");
    host.SetProgressPosition(kSection0, block < 2 ? 4 : 9);
  }
  now_ms_ = 75000;  // beyond the prediction: no time left is said
  host.SetProgressPosition(kSection0, 100);
  host.Status("Status: Verifying section 0 firmware checksum\n", 1);
  host.Status("Status: Verifying section 0 firmware checksum\n", 1);
  host.ShowMessageBox("Checksum error! Please lower the communication speed and try again.",
                      BoxStyle::kError);

  EXPECT_EQ(out.str(),
            "Status: Connected\n"
            "FPGA image: sound, not written\n"
            "rx chip: current, not written\n"
            "tx chip: current, not written\n"
            "ntx chip: current, not written\n"
            "Status: Update data section 0\n"
            "section 0 via scratch: 4%  (0:12 elapsed, about 0:47 left)\n"
            "section 0 via scratch: 9%  (0:12 elapsed, about 0:47 left)\n"
            "section 0 via scratch: 100%  (1:15 elapsed)\n"
            "Status: Verifying section 0 firmware checksum\n"
            "Status: Verifying section 0 firmware checksum\n"
            "error: Checksum error! Please lower the communication speed and try again.\n");
  EXPECT_EQ(host.progress().begun(), std::vector<std::string>{"section 0 via scratch"});
}

// Where a box speaks of the dialog, a console user reads what to do instead;
// the box itself, and the log, keep the unit's words.
TEST_F(ConsoleHostTest, BoxesThatSpeakOfTheDialogGetTheConsolesOwnWords) {
  struct Case {
    const char* box;
    const char* advice;  // part of the line after the box; "" for none
  };
  const Case cases[] = {
      {text::kConnectFailedBox, "run halvex-update again, within 10 seconds"},
      {text::kSpeedFailedBox, "with a lower --speed (115K, 57.6K or 14.4K)"},
      {text::kEraseFailedBox, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    std::ostringstream out, json;
    ConsoleHost plain(OutputStyle::kPlain, UnitOutput(out), kMethodAuto);
    plain.ShowMessageBox(c.box, BoxStyle::kError);
    ConsoleHost events(OutputStyle::kJson, UnitOutput(json), kMethodAuto);
    events.ShowMessageBox(c.box, BoxStyle::kError);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), c.advice[0] ? 2u : 1u);
    EXPECT_EQ(lines[0], "error: " + std::string(c.box));
    if (c.advice[0]) {
      EXPECT_NE(lines[1].find(c.advice), std::string::npos) << lines[1];
    }
    EXPECT_EQ(json.str().find("On the console"), std::string::npos);
  }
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

TEST_F(ConsoleHostTest, TerminalStyleRedrawsTheBarOfTheImageBeingWrittenBelowTheStatusLines) {
  std::ostringstream out;
  ConsoleHost host(
      OutputStyle::kTerminal, UnitOutput(out), kMethodAuto, [] { return 80; }, clock_,
      Predicted(60000));
  const std::string erase = "\x1b[1A\r\x1b[J";

  host.Status("Status: Connected\n", 1);
  host.Planned(CurrentUnitPlan());
  host.SetProgressPosition(kSection1, 100);  // not written: no bar
  EXPECT_EQ(out.str(),
            "Status: Connected\n"
            "FPGA image: sound, not written\n"
            "rx chip: current, not written\n"
            "tx chip: current, not written\n"
            "ntx chip: current, not written\n");

  out.str("");
  host.Writing("section 0");
  now_ms_ = 30000;
  host.SetProgressPosition(kSection0, 50);
  // 80 columns: the name padded to 23, a bar of 30 cells, 79 characters at most.
  const std::string half =
      "section 0 via scratch  [###############...............]  50%  (0:30 elapsed, about 0:30 "
      "left)";
  const std::string half_cut = half.substr(0, 79);
  EXPECT_EQ(out.str(), half_cut + "\n");

  out.str("");
  host.Status("Status: Verifying section 0 firmware checksum\n", 1);
  EXPECT_EQ(out.str(), erase + "Status: Verifying section 0 firmware checksum\n" + half_cut + "\n");

  out.str("");
  host.SetProgressPosition(kSection0, 50);  // the same bar: not drawn again
  EXPECT_EQ(out.str(), "");

  // The box goes below the bar, which stays as it was.
  host.ShowMessageBox("Erase check failed", BoxStyle::kPlain);
  EXPECT_EQ(out.str(), "Erase check failed\n");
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

// A unit whose run has ended shows its outcome on its line at once, while
// the others go on; nothing it is told after that replaces it.
TEST_F(ConsoleHostTest, AUnitsLineOnTheBoardShowsItsOutcomeAsSoonAsItEnds) {
  std::ostringstream out;
  UnitBoard board(out, {"COM3", "COM4"}, true, [] { return 80; });
  board.SetStatus(0, "Status: Set communication speed...\n");
  board.SetStatus(1, "Status: Erasing 3\n");
  out.str("");
  board.SetOutcome(0, "connection failed (exit code 10)");
  board.SetStatus(0, "Status: Set communication speed...\n");
  board.SetStatus(1, "Status: Erasing 4\n");
  const std::string erase = "\x1b[2A\r\x1b[J";
  EXPECT_EQ(out.str(), erase +
                           "COM3  S1   0%  S0   0%  connection failed (exit code 10)\n"
                           "COM4  S1   0%  S0   0%  Status: Erasing 3\n" +
                           erase +
                           "COM3  S1   0%  S0   0%  connection failed (exit code 10)\n"
                           "COM4  S1   0%  S0   0%  Status: Erasing 4\n");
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

TEST_F(ConsoleHostTest, TerminalTooNarrowForABarShowsTheImageAndItsPercentageCut) {
  std::ostringstream out;
  ConsoleHost host(
      OutputStyle::kTerminal, UnitOutput(out), kMethodAuto, [] { return 36; }, clock_,
      Predicted(60000));
  host.Planned(CurrentUnitPlan());
  out.str("");
  host.Writing("section 0");
  host.SetProgressPosition(kSection0, 7);
  EXPECT_EQ(out.str(), "section 0 via scratch  7%  (0:00 el\n");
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
// log's lines in order, the images not written, a progress line per new
// percentage rather than per block, and the box last.
TEST_F(ConsoleHostTest, WholeRunThroughAPipeShowsTheLogLinesProgressAndTheBox) {
  VirtualRig rig(sim::Preset("current-unit"));
  std::ostringstream out;
  ConsoleHost host(
      OutputStyle::kPlain, UnitOutput(out), kMethodAuto, nullptr,
      [&rig] { return rig.clock().NowUs() / 1000; }, Predicted(60000));
  ASSERT_EQ(RunUpdate(host, rig.port_name(), 115200, rig.surroundings()), RunOutcome::kSuccess);
  host.CloseLog();
  ASSERT_TRUE(rig.unit().Report().bootable);

  std::vector<std::string> shown = Lines(out.str());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Update successfully complete!");
  shown.pop_back();

  std::vector<std::string> status_lines, skipped, progress;
  for (const std::string& line : shown) {
    if (line.starts_with("section 0 via scratch: ")) {
      progress.push_back(line.substr(0, line.find("  (")));
    } else if (line.ends_with(", not written")) {
      skipped.push_back(line);
    } else if (line != "Status: Update data section 0") {
      status_lines.push_back(line);
    }
  }
  EXPECT_EQ(status_lines, Lines(testing::ReadFile("solvaro_update.log", true)));
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "FPGA image: sound, not written", "rx chip: current, not written",
                         "tx chip: current, not written", "ntx chip: current, not written"}));
  // 104 blocks of 4096 bytes: a line every fifth block, each a new percentage.
  ASSERT_GE(progress.size(), 15u);
  EXPECT_LE(progress.size(), 21u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_NE(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), "section 0 via scratch: 100%");
  EXPECT_EQ(host.progress().begun(), std::vector<std::string>{"section 0 via scratch"});
}

// With Force every image is written: each is named in turn with its own
// percentage rising to its end, though the chips and section 0 share the
// dialog's section 0 bar.
TEST_F(ConsoleHostTest, AForcedRunNamesEachImageWithItsOwnPercentage) {
  VirtualRig rig(sim::Preset("current-unit"));
  std::ostringstream out;
  ConsoleHost host(
      OutputStyle::kPlain, UnitOutput(out), kMethodForce, nullptr,
      [&rig] { return rig.clock().NowUs() / 1000; }, Predicted(60000));
  ASSERT_EQ(RunUpdate(host, rig.port_name(), 230400, rig.surroundings()), RunOutcome::kSuccess);

  std::vector<std::string> order;
  std::map<std::string, std::vector<int>> percents;
  for (const std::string& line : Lines(out.str())) {
    EXPECT_FALSE(line.ends_with(", not written")) << line;
    size_t colon = line.find(": ");
    size_t times = line.find("%  (");
    if (line.starts_with("Status") || colon == std::string::npos || times == std::string::npos) {
      continue;
    }
    std::string image = line.substr(0, colon);
    if (order.empty() || order.back() != image) order.push_back(image);
    percents[image].push_back(std::stoi(line.substr(colon + 2, times - colon - 2)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"FPGA image", "rx chip", "tx chip", "ntx chip",
                                             "section 0 via scratch"}));
  for (const auto& [image, values] : percents) {
    SCOPED_TRACE(image);
    ASSERT_GE(values.size(), 5u);
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
    // The last line comes at the last fifth block: within a few blocks of the end.
    EXPECT_GE(values.back(), 90);
    EXPECT_LE(values.back(), 100);
  }
  EXPECT_EQ(host.progress().begun(), order);
}

}  // namespace
}  // namespace halvex::console
