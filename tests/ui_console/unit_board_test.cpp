// The units' lines on a terminal too short for one line each: the compact
// view, several units a line, and its bounds.
#include "ui/console/unit_board.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace halvex::console {
namespace {

std::vector<std::string> Ports(size_t n, const std::string& prefix) {
  std::vector<std::string> ports;
  for (size_t i = 1; i <= n; ++i) ports.push_back(prefix + std::to_string(i));
  return ports;
}

std::string Erase(size_t lines) {
  return "\x1b[" + std::to_string(lines) + "A\r\x1b[J";
}

// Six units in 9 rows (5 lines for them) and 50 columns: two a line, the
// port and both percentages, or the outcome once the run has ended.
TEST(UnitBoardTest, MoreUnitsThanRowsShowSeveralUnitsALine) {
  std::ostringstream out;
  UnitBoard board(
      out, Ports(6, "COM"), true, [] { return 50; }, [] { return 9; });
  board.SetStatus(0, "Status: Connected\n");
  EXPECT_EQ(out.str(),
            "COM1  S1   0%  S0   0%  COM2  S1   0%  S0   0%\n"
            "COM3  S1   0%  S0   0%  COM4  S1   0%  S0   0%\n"
            "COM5  S1   0%  S0   0%  COM6  S1   0%  S0   0%\n");

  out.str("");
  board.SetPercent(2, kSection0, 45);
  board.SetOutcome(5, "connection failed (exit code 10)");
  board.Print("COM6: error: Could not connect\n");
  EXPECT_EQ(out.str(), Erase(3) +
                           "COM1  S1   0%  S0   0%  COM2  S1   0%  S0   0%\n"
                           "COM3  S1   0%  S0  45%  COM4  S1   0%  S0   0%\n"
                           "COM5  S1   0%  S0   0%  COM6  S1   0%  S0   0%\n" +
                           Erase(3) +
                           "COM1  S1   0%  S0   0%  COM2  S1   0%  S0   0%\n"
                           "COM3  S1   0%  S0  45%  COM4  S1   0%  S0   0%\n"
                           "COM5  S1   0%  S0   0%  COM6  connection\n" +
                           Erase(3) + "COM6: error: Could not connect\n" +
                           "COM1  S1   0%  S0   0%  COM2  S1   0%  S0   0%\n"
                           "COM3  S1   0%  S0  45%  COM4  S1   0%  S0   0%\n"
                           "COM5  S1   0%  S0   0%  COM6  connection\n");
}

// When even the compact view does not fit, its last line counts the units
// left out.
TEST(UnitBoardTest, UnitsBeyondTheCompactViewAreCounted) {
  std::ostringstream out;
  UnitBoard board(
      out, Ports(10, "COM"), true, [] { return 50; }, [] { return 7; });
  board.SetPercent(0, kSection1, 100);
  EXPECT_EQ(out.str(),
            "COM1   S1 100%  S0   0%  COM2   S1   0%  S0   0%\n"
            "COM3   S1   0%  S0   0%  COM4   S1   0%  S0   0%\n"
            "and 6 more units\n");
}

// 32 units on a terminal of 24 rows and 80 columns: whatever they are told,
// their lines stay within the rows spared for them and never wrap, and each
// redraw moves up over exactly the lines drawn before, also when the
// terminal grows tall enough for a line each and shrinks again.
TEST(UnitBoardTest, ThirtyTwoUnitsKeepWithinTwentyFourRows) {
  std::ostringstream out;
  int rows = 24;
  UnitBoard board(
      out, Ports(32, "/dev/pts/"), true, [] { return 80; }, [&rows] { return rows; });
  size_t drawn = 0;
  auto check_redraw = [&](size_t max_lines) {
    std::string text = out.str();
    out.str("");
    if (drawn > 0) {
      ASSERT_EQ(text.rfind(Erase(drawn), 0), 0u) << text;
      text.erase(0, Erase(drawn).size());
    }
    std::istringstream lines(text);
    drawn = 0;
    for (std::string line; std::getline(lines, line); ++drawn) EXPECT_LT(line.size(), 80u);
    EXPECT_LE(drawn, max_lines);
  };
  for (size_t unit = 0; unit < 32; ++unit) {
    board.SetStatus(unit, "Status: Update data section 0 with a long status line");
    check_redraw(20);
    board.SetPercent(unit, kSection0, 100);
    check_redraw(20);
  }
  board.SetOutcome(31, "unit refused (exit code 11)");
  check_redraw(20);
  rows = 40;
  board.SetPercent(3, kSection1, 50);
  check_redraw(32);
  EXPECT_EQ(drawn, 32u);
  rows = 24;
  board.SetPercent(3, kSection1, 60);
  check_redraw(20);
}

}  // namespace
}  // namespace halvex::console
