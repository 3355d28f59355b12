// The exchanges against a scripted unit, in virtual time: the link check, the
// erase poll with its idle limit, the checksum and flash reads, the copy.
#include "protocol/exchanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/host_reports.h"
#include "engine/recording_host.h"
#include "tests/engine/scripted_peer.h"

namespace halvex {
namespace {

using testing::ScriptedPeer;

constexpr uint64_t kMs = 1000;

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
    clock.ClearSleeps();
  }

  size_t Count(uint32_t sleep_ms) const {
    return static_cast<size_t>(std::count(clock.sleeps().begin(), clock.sleeps().end(), sleep_ms));
  }

  VirtualClock clock;
  ScriptedPeer peer;
  VirtualLine line{clock, peer};
  CSerialPort port{clock, line};
  RecordingHost host;
};

TEST_F(ExchangeTest, LinkCheckPassesOnlyForExactlyOk) {
  struct Case {
    const char* answer;
    bool passes;
  };
  for (Case c : {Case{"Ok", true},
                 {"OK", false},
                 {"ok", false},
                 {"Ok\r", false},
                 {"OkOk", false},
                 {"", false},
                 {"O", false}}) {
    ScriptedPeer answering;
    answering.On("e", {{5 * kMs, c.answer}});
    VirtualLine answering_line{clock, answering};
    CSerialPort link{clock, answering_line};
    ASSERT_EQ(link.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
    EXPECT_EQ(CheckLink(link), c.passes) << c.answer;
    EXPECT_EQ(answering.received, "e");
  }
}

struct EraseCase {
  const char* name;
  std::vector<ScriptedPeer::Answer> unit;  // after the erase command
  bool done;
  std::vector<std::string> lines;
  std::optional<size_t> rounds;  // 40 ms sleeps, where they matter
};

// A silent round is one full reply wait (50 x 10 ms) and the 40 ms poll pause.
constexpr uint64_t kRound = 540 * kMs;
// The erase command's own pause after its last byte, before the first round.
constexpr uint64_t kCommandPause = 50 * kMs;

TEST_F(ExchangeTest, EraseCountsSilentRounds) {
  const EraseCase cases[] = {
      {"K first", {{1 * kMs, "K"}}, true, {}, 0},
      {"three bytes then K",
       {{1 * kMs, "\x01"}, {2 * kMs, "\x02"}, {3 * kMs, "\x03"}, {4 * kMs, "K"}},
       true,
       {"Status: Erasing 0\n", "Status: Erasing 1\n", "Status: Erasing 2\n"},
       3},
      {"OK", {{1 * kMs, "OK"}}, true, {"Status: Erasing 0\n"}, 1},
      {"silence", {}, false, {}, 35},
      {"a byte in the fifth round restarts the count",
       {{kCommandPause + 4 * kRound + 100 * kMs, "."}},
       false,
       {"Status: Erasing 0\n"},
       4 + 1 + 34},
      {"a byte every 10 s for 60 s",
       {{10'000 * kMs, "."},
        {20'000 * kMs, "."},
        {30'000 * kMs, "."},
        {40'000 * kMs, "."},
        {50'000 * kMs, "."},
        {60'000 * kMs, "K"}},
       true,
       {"Status: Erasing 0\n", "Status: Erasing 1\n", "Status: Erasing 2\n", "Status: Erasing 3\n",
        "Status: Erasing 4\n"},
       std::nullopt},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer unit;
    unit.On("S793Ec1", c.unit);
    VirtualLine unit_line{clock, unit};
    CSerialPort link{clock, unit_line};
    ASSERT_EQ(link.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
    RecordingHost erase_host;
    HostReports reports(erase_host);
    clock.ClearSleeps();

    EXPECT_EQ(EraseSectors(link, reports, 0x3E, 3), c.done);
    EXPECT_EQ(unit.received, "L000003S793Ec1");
    EXPECT_EQ(erase_host.StatusTexts(), c.lines);
    if (c.rounds) {
      EXPECT_EQ(Count(40), *c.rounds);
    }
    // The unit gets five seconds after its 'K', and nothing after a failure.
    EXPECT_EQ(Count(1000), c.done ? 5u : 0u);
  }
}

TEST_F(ExchangeTest, ChecksumExchangeWaitsASecondThenParses) {
  peer.On("0000C", {{200 * kMs, "CS=0001a2b3"}});
  ChecksumAnswer answer = VerifyRange(port, 0x7C0000, 0x46011);
  EXPECT_EQ(peer.received, "L046011A7C0000C");
  ASSERT_TRUE(answer.value);
  EXPECT_EQ(*answer.value, 0x1A2B3u);
  EXPECT_TRUE(answer.Matches(0x1A2B3));
  EXPECT_FALSE(answer.Matches(0));
  // The second comes before the read: an answer within it costs no reply wait.
  EXPECT_EQ(Count(1000), 1u);
  EXPECT_EQ(Count(10), 0u);
}

TEST_F(ExchangeTest, NoChecksumNeverMatchesEvenZero) {
  for (const char* reply : {"", "CS=", "Ok", "CS=zz"}) {
    ScriptedPeer unit;
    unit.On("0000C", {{1 * kMs, reply}});
    VirtualLine unit_line{clock, unit};
    CSerialPort link{clock, unit_line};
    ASSERT_EQ(link.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
    ChecksumAnswer answer = VerifyRange(link, 0x20000, 0x67E0A);
    EXPECT_FALSE(answer.value) << reply;
    EXPECT_FALSE(answer.Matches(0)) << reply;
    EXPECT_EQ(answer.reply.view(), reply);
  }
}

TEST_F(ExchangeTest, FlashReadTakesEightCharactersAndLeavesTheRest) {
  peer.On("R", {{1 * kMs, "01002100FFFF"}});
  Reply reply = ReadFlash(port, 0x7CDE16);
  EXPECT_EQ(peer.received, "A7CDE16L000008R");
  EXPECT_EQ(reply.view(), "01002100");
  EXPECT_EQ(port.BytesWaiting(), 4);
}

TEST_F(ExchangeTest, CopySendsDestinationSourceLengthThenG39) {
  CopyRange(port, 0x020000, 0xB00000, 0x67E0A);
  EXPECT_EQ(peer.received, "A020000aB00000L067E0AG39");
  EXPECT_EQ(line.read_requests().size(), 0u);
}

TEST(FormatText, InsertsArgumentsAsDataAtAnyLength) {
  std::string long_dir(5000, 'd');
  EXPECT_EQ(FormatText("%s/x", long_dir.c_str()), long_dir + "/x");
  EXPECT_EQ(FormatText("rd:%s\n", "%n%s%x"), "rd:%n%s%x\n");
  EXPECT_EQ(FormatText("%06x", 0x42019u), "042019");
}

}  // namespace
}  // namespace halvex
