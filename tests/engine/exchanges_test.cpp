// The exchanges against a scripted unit, in virtual time: the link check, the
// erase poll with its idle limit, the checksum and flash reads, the copy.
#include "protocol/exchanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "base/text.h"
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

// `n` progress bytes, one every `interval_us` from the erase command on.
std::vector<ScriptedPeer::Answer> Flood(size_t n, uint64_t interval_us) {
  std::vector<ScriptedPeer::Answer> bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back({(i + 1) * interval_us, "."});
  return bytes;
}

// "Status: Erasing 0" to "Status: Erasing n-1".
std::vector<std::string> Erasing(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("Status: Erasing " + std::to_string(i) + "\n");
  return lines;
}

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
      // The slowest pace the silent rounds allow, 72 s in all: beyond a bound
      // of 16 s a sector and 20 s, within one of 60 s a sector and 60 s.
      {"a byte every 18 s, one a sector, then K",
       {{18'000 * kMs, "."}, {36'000 * kMs, "."}, {54'000 * kMs, "."}, {72'000 * kMs, "K"}},
       true,
       {"Status: Erasing 0\n", "Status: Erasing 1\n", "Status: Erasing 2\n"},
       std::nullopt},
      // Far more progress than three sectors give: the erase ends at the
      // byte after 256 a sector and 256 more, one read a round.
      {"a flood of progress bytes", Flood(2000, 1 * kMs), false, Erasing(1024), 1024},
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

// A unit that keeps an erase going with a progress byte every 10 s, and
// sends its 'K' while the erase pauses between two rounds, just as the
// erase's time is up: at the next round the 'K' is waiting, and is read.
class KAtTheDeadline : public LinePeer {
 public:
  explicit KAtTheDeadline(uint64_t bound_us) : bound_us_(bound_us) {}

  uint32_t Baud() const override { return 9600; }
  bool Receive(uint64_t at_us, uint8_t byte) override {
    received_.push_back(static_cast<char>(byte));
    // The erase's time starts after the command's pause (six bytes: 50 ms).
    if (received_.ends_with("S7908f7")) deadline_us_ = at_us + kCommandPause + bound_us_;
    return true;
  }
  // The updater looks at the line only while it waits for a reply; a byte
  // sent as it looks is read at once, and the erase then pauses 40 ms.
  void Advance(uint64_t now_us, VirtualLine& line) override {
    if (deadline_us_ == 0 || k_sent_) return;
    if (now_us + 40 * kMs >= deadline_us_ && now_us < deadline_us_) {
      line.PeerSend(now_us, ".");
      line.PeerSend(now_us + 20 * kMs, "K");  // within the pause
      k_sent_ = true;
    } else if (now_us >= next_keep_alive_us_) {
      line.PeerSend(now_us, ".");
      next_keep_alive_us_ = now_us + 10'000 * kMs;
    }
  }

  bool k_sent() const { return k_sent_; }

 private:
  uint64_t bound_us_;
  std::string received_;
  uint64_t deadline_us_ = 0;
  uint64_t next_keep_alive_us_ = 0;
  bool k_sent_ = false;
};

TEST_F(ExchangeTest, AKWaitingWhenTheEraseTimeIsUpIsRead) {
  const uint64_t bound_us = (cmd::kEraseSectorLimitMs + cmd::kEraseLimitExtraMs) * kMs;
  KAtTheDeadline unit(bound_us);
  VirtualLine unit_line{clock, unit};
  CSerialPort link{clock, unit_line};
  ASSERT_EQ(link.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  RecordingHost erase_host;
  HostReports reports(erase_host);
  uint64_t start_us = clock.NowUs();
  EXPECT_TRUE(EraseSectors(link, reports, 0x08, 1));
  EXPECT_TRUE(unit.k_sent());
  // It was read after the time was up, and the erase's five seconds followed.
  EXPECT_GT(clock.NowUs() - start_us, bound_us + 5'000 * kMs);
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
