// CSerialPort pacing and the exchange primitives, in virtual time.
#include "serial/exchange.h"

#include <gtest/gtest.h>

#include <cstring>

#include "serial/virtual_line.h"
#include "tests/serial/fake_peer.h"

namespace halvex {
namespace {

// Every test shares one virtual clock with the line and the port; members start in declaration
// order, so the clock must stay above the peer, the line and the port, which take references to it
// and to each other. The open's own sleeps are cleared in SetUp so each test counts only its own
// pauses.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
    clock.ClearSleeps();
  }

  VirtualClock clock;
  testing::FakePeer peer;
  VirtualLine line{clock, peer};
  CSerialPort port{clock, line};
};

// The pause depends on the byte count alone: 18 ms for one byte, about 6 ms more for each further
// byte, and a ceiling of 125 ms reached at 18 bytes, so 4096 bytes pause no longer than 18 do.
TEST(WritePause, FollowsTheByteCountOnly) {
  struct Case {
    uint32_t n, pause;
  };
  for (Case c : {Case{1, 18},
                 {2, 25},
                 {3, 31},
                 {4, 37},
                 {5, 43},
                 {6, 50},
                 {7, 56},
                 {8, 62},
                 {10, 75},
                 {17, 118},
                 {18, 125},
                 {4096, 125}}) {
    EXPECT_EQ(WritePauseMs(c.n), c.pause) << "n=" << c.n;
  }
}

// Each write takes exactly one sleep of WritePauseMs(n), and the virtual clock moves by that many
// milliseconds in microseconds; the peer ends with 1 + 2 + 6 + 4096 bytes.
TEST_F(ExchangeTest, WritePausesAfterEveryWrite) {
  std::vector<uint8_t> block(4096, 0x55);
  for (uint32_t n : {1u, 2u, 6u, 4096u}) {
    clock.ClearSleeps();
    uint64_t before = clock.NowUs();
    EXPECT_EQ(port.Write(block.data(), n), n);
    EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{WritePauseMs(n)}) << "n=" << n;
    EXPECT_EQ(clock.NowUs() - before, WritePauseMs(n) * 1000ull);
  }
  EXPECT_EQ(peer.received.size(), 1u + 2 + 6 + 4096);
}

// A closed port writes 0 bytes yet still sleeps the 18 ms pause of a one-byte write.
TEST_F(ExchangeTest, WriteOnAClosedPortWritesNothingButStillPauses) {
  port.Close();
  uint8_t byte = 'e';
  EXPECT_EQ(port.Write(&byte, 1), 0u);
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{18});
  EXPECT_TRUE(peer.received.empty());
}

// "H0" goes out as two one-byte writes, so the second byte reaches the unit exactly one one-byte
// pause (18'000 us) after the first.
TEST_F(ExchangeTest, SendCommandPutsTheFirstByteOnTheLineAlone) {
  SendCommand("H0", port);
  std::vector<std::pair<uint64_t, char>> seen;
  for (const WireEvent& e : line.trace()) {
    if (e.kind == WireEvent::kToUnit) seen.emplace_back(e.at_us, static_cast<char>(e.byte));
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, 'H');
  EXPECT_EQ(seen[1].second, '0');
  EXPECT_EQ(seen[1].first - seen[0].first, 18'000u);
  EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{18, 18}));
}

TEST_F(ExchangeTest, SendCommandOfOneLetterIsOneByte) {
  SendCommand("I", port);
  EXPECT_EQ(peer.received, "I");
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{18});
}

// One ReadReply case: n is the count asked for, result the count returned, and polls the number of
// 10 ms sleeps expected.
struct ReplyCase {
  const char* name;
  std::string waiting;  // bytes already waiting when the read starts
  int32_t n;
  int32_t result;
  std::string text;
  size_t polls;  // 10 ms sleeps taken
  int32_t left;  // bytes still waiting afterwards
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadReplyTest : public ExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

// The buffer is prefilled with 'x' so that std::string(buffer) shows where ReadReply put its
// terminator. "ShorterThanAsked" polls all 50 times waiting for 20 bytes and then returns the 2 it
// has; "MoreThanAsked" takes 8 and leaves 4 waiting.
TEST_P(ReadReplyTest, WaitsAtMostFiftyPolls) {
  const ReplyCase& c = GetParam();
  line.PeerSend(clock.NowUs(), c.waiting);
  char buffer[81];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ReadReply(buffer, port, c.n), c.result);
  EXPECT_EQ(std::string(buffer), c.text);
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>(c.polls, 10));
  EXPECT_EQ(port.BytesWaiting(), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadReplyTest,
                         ::testing::Values(ReplyCase{"ReplyAlreadyThere", "Ok", 2, 2, "Ok", 0, 0},
                                           ReplyCase{"ShorterThanAsked", "Ok", 20, 2, "Ok", 50, 0},
                                           ReplyCase{"Nothing", "", 2, 0, "", 50, 0},
                                           ReplyCase{"MoreThanAsked", "ABCDEFGHIJKL", 8, 8,
                                                     "ABCDEFGH", 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer arrives 95 ms in; with a poll every 10 ms, the tenth poll, at 100 ms, finds both
// bytes and the read returns without using the remaining polls.
TEST_F(ExchangeTest, ReadReplyTakesALateAnswerAsSoonAsItIsComplete) {
  line.PeerSend(clock.NowUs() + 95'000, "Ok");
  char buffer[3];
  EXPECT_EQ(ReadReply(buffer, port, 2), 2);
  EXPECT_STREQ(buffer, "Ok");
  EXPECT_EQ(clock.sleeps().size(), 10u);
}

// A clock that only notes its sleeps, for the sliced pause every clock has.
class NotingClock final : public Clock {
 public:
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    now_us += uint64_t{ms} * 1000;
  }
  uint64_t NowUs() override { return now_us; }
  std::vector<uint32_t> sleeps;
  uint64_t now_us = 0;
};

// now_us is not reset between calls: the second call starts at 250'000, sleeps to 350'000 and then
// 450'000, and sees the stop before a third slice.
TEST(SlicedPause, SleepsInSlicesOfAtMost100MsAndStopsBeforeTheFirstSliceAfterAStop) {
  NotingClock clock;
  EXPECT_TRUE(clock.SleepUnless(250, [] { return false; }));
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 100, 50}));
  clock.sleeps.clear();
  EXPECT_FALSE(clock.SleepUnless(1000, [&] { return clock.now_us >= 400'000; }));
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 100}));

  // The virtual clock notes a sliced pause once, for as long as it lasted.
  VirtualClock virtual_clock;
  // The first call is noted as one 1000 ms sleep, reaching 1'000'000; the second sees the stop at
  // the slice ending 1'300'000 and is noted as a single 300 ms sleep.
  EXPECT_TRUE(virtual_clock.SleepUnless(1000, [] { return false; }));
  EXPECT_FALSE(virtual_clock.SleepUnless(1000, [&] { return virtual_clock.NowUs() >= 1'250'000; }));
  EXPECT_EQ(virtual_clock.sleeps(), (std::vector<uint32_t>{1000, 300}));
  EXPECT_EQ(virtual_clock.NowUs(), 1'300'000u);
}

// The stop at 250 ms is first seen at the slice ending at 300 ms. After that, ReadReply returns 0
// with an empty string even though "Ok" is waiting, and waits take no sleep, while PutByte still
// pauses 18 ms.
TEST_F(ExchangeTest, AStopEndsEveryWaitWithin100Ms) {
  uint64_t stop_at = clock.NowUs() + 250'000;
  port.SetStopRequest([&] { return clock.NowUs() >= stop_at; });
  char reply[21];
  uint64_t start = clock.NowUs();
  EXPECT_FALSE(port.Pause(1000));
  EXPECT_EQ(clock.NowUs() - start, 300'000u);  // the slice that saw it
  EXPECT_TRUE(port.StopRequested());
  EXPECT_TRUE(port.Interrupted());
  // Once seen, every wait ends at once; a write still goes out with its pause.
  clock.ClearSleeps();
  line.PeerSend(clock.NowUs(), "Ok");
  EXPECT_EQ(ReadReply(reply, port, 20), 0);
  EXPECT_STREQ(reply, "");
  DrainInput(port);
  EXPECT_FALSE(port.Pause(1000));
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(port.PutByte('X'), 1u);
  EXPECT_EQ(peer.received, "X");
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{18});
}

// A stop at 95 ms is seen at the tenth 10 ms poll.
TEST_F(ExchangeTest, AStopEndsAReplyWaitAtItsNextPoll) {
  uint64_t stop_at = clock.NowUs() + 95'000;
  port.SetStopRequest([&] { return clock.NowUs() >= stop_at; });
  char reply[21];
  EXPECT_EQ(ReadReply(reply, port, 20), 0);
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>(10, 10));
  // Without one asking, stops are no longer looked at.
  port.SetStopRequest({});
  EXPECT_TRUE(port.StopRequested());  // a stop once seen stays seen
}

// The line takes 3 bytes and then dies, so Write reports 3 of 6. Every later call then returns at
// once without sleeping or sending, and reopening fails with "no such device" but clears gone().
TEST_F(ExchangeTest, ADeviceGoneMidWriteEndsEveryCallAtOnceAndTakesNoMoreBytes) {
  line.DieAfter(3);
  const uint8_t command[] = {'A', '7', 'C', 'D', 'E', '1'};
  EXPECT_EQ(port.Write(command, 6), 3u);
  EXPECT_TRUE(port.gone());
  EXPECT_TRUE(port.Interrupted());
  char reply[21];
  EXPECT_EQ(port.PutByte('X'), 0u);
  EXPECT_EQ(ReadReply(reply, port, 20), 0);
  DrainInput(port);
  EXPECT_FALSE(port.Pause(1000));
  EXPECT_EQ(port.BytesWaiting(), 0);
  EXPECT_TRUE(clock.sleeps().empty()) << "a pause on a device gone";
  EXPECT_EQ(peer.received, "A7C");
  EXPECT_EQ(line.bytes_after_death(), 0u);
  // It stays gone: opening it again fails, and a new open starts afresh.
  EXPECT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(), "no such device");
  EXPECT_FALSE(port.gone());
}

// The single byte fits before the line dies, so the write succeeds with its pause; the next wait,
// ReadReply, finds the loss before its first poll.
TEST_F(ExchangeTest, ADeviceGoneAfterAWholeWriteIsFoundByTheNextWait) {
  line.DieAfter(1);
  EXPECT_EQ(port.PutByte('I'), 1u);  // it got there; the pause follows
  EXPECT_FALSE(port.gone());
  char reply[15];
  EXPECT_EQ(ReadReply(reply, port, 14), 0);
  EXPECT_TRUE(port.gone());
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{18});  // no poll
}

// The line dies between the write and the pause; Pause returns false and marks the port gone
// without sleeping.
TEST_F(ExchangeTest, APauseFindsADeviceThatWentAwayMeanwhile) {
  EXPECT_EQ(port.PutByte('e'), 1u);
  line.DieAfter(1);
  clock.ClearSleeps();
  EXPECT_FALSE(port.Pause(1000));
  EXPECT_TRUE(port.gone());
  EXPECT_TRUE(clock.sleeps().empty());
}

// 200 waiting bytes are read as 80, 80 and 40, followed by a single 5 ms sleep.
TEST_F(ExchangeTest, DrainInputReadsInPiecesOfEighty) {
  line.PeerSend(clock.NowUs(), std::string(200, 'z'));
  DrainInput(port);
  EXPECT_EQ(port.BytesWaiting(), 0);
  EXPECT_EQ(line.read_requests(), (std::vector<uint32_t>{80, 80, 40}));
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>{5});
}

}  // namespace
}  // namespace halvex
