// Open's result codes and the virtual line's own promises: line time, speed
// mismatch, stalled input, bytes lost while the port is closed.
#include <gtest/gtest.h>

#include "serial/exchange.h"
#include "serial/virtual_line.h"
#include "tests/serial/fake_peer.h"

namespace halvex {
namespace {

class VirtualLineTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  testing::FakePeer peer;
  // Declared after clock and peer, and port after line, because members are built in declaration
  // order and each takes references to the ones before it.
  VirtualLine line{clock, peer};
  CSerialPort port{clock, line};
};

// An empty or null name still closes the port that was open before failing, so the line also
// reports no open handle.
TEST_F(VirtualLineTest, OpenWithNoNameClosesTheOldHandleAndReturns16) {
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  EXPECT_EQ(port.Open("", 9600, 0), kOpenNoName);
  EXPECT_EQ(port.Open(nullptr, 9600, 0), kOpenNoName);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(line.port_open());
}

// Two causes share the result kOpenDeviceFailed and are told apart only by open_failure(): a name
// the line doesn't know, and COM1 already held by a second port on the same line.
TEST_F(VirtualLineTest, OpenOfAMissingOrBusyDeviceReturns8) {
  EXPECT_EQ(port.Open("\\\\.\\COM2", 9600, 0), kOpenDeviceFailed);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.open_failure(), "no such device");

  CSerialPort other{clock, line};
  ASSERT_EQ(other.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  EXPECT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenDeviceFailed);
  EXPECT_EQ(port.open_failure(), "in use by another program");
}

// Each FailNext call arms a failure for one Open only, so it is re-armed each round. When two
// settings fail in one Open, the later one is reported: timeouts over event mask, then line
// settings over timeouts.
TEST_F(VirtualLineTest, OpenReportsTheLastSettingThatFailedAndLeavesThePortClosed) {
  line.FailNextEventMask();
  EXPECT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenEventMaskFailed);
  line.FailNextEventMask();
  line.FailNextTimeouts();
  EXPECT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenTimeoutsFailed);
  line.FailNextTimeouts();
  line.FailNextLineSettings();
  EXPECT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenLineSettingsFailed);
  // Whichever setting failed, no handle is left open on either the port or the line.
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(line.port_open());
}

// The trace shows the 9600 handle closed before the 115200 one opens, so two handles are never
// open at once.
TEST_F(VirtualLineTest, ReopeningClosesTheOldHandleFirst) {
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  ASSERT_EQ(port.Open("\\\\.\\COM1", 115200, 0), kOpenOk);
  std::vector<std::pair<WireEvent::Kind, uint32_t>> events;
  for (const WireEvent& e : line.trace()) events.emplace_back(e.kind, e.baud);
  EXPECT_EQ(events, (std::vector<std::pair<WireEvent::Kind, uint32_t>>{
                        {WireEvent::kOpen, 9600}, {WireEvent::kClose, 9600}, {WireEvent::kOpen, 115200}}));
  EXPECT_EQ(line.port_baud(), 115200u);
}

// For every mode, LineSettingsFor keeps the baud, 8 data bits and stop-bit code 0, with no
// handshake lines or flow control. Only modes 1 and 2 set parity and parity checking; 0, 3 and 7
// all give none.
TEST(LineSettings, ParityModesOneAndTwoCheckParityAnyOtherIsNone) {
  struct Case { uint32_t mode; uint8_t parity; bool check; };
  for (Case c : {Case{0, 0, false}, {1, 1, true}, {2, 2, true}, {3, 0, false}, {7, 0, false}}) {
    LineSettings s = LineSettingsFor(57600, c.mode);
    EXPECT_EQ(s.parity, c.parity) << c.mode;
    EXPECT_EQ(s.parity_check, c.check) << c.mode;
    EXPECT_EQ(s.baud_rate, 57600u);
    EXPECT_EQ(s.byte_size, 8);
    EXPECT_EQ(s.stop_bits, 0);
    EXPECT_FALSE(s.dtr_on || s.rts_on || s.cts_flow || s.dsr_flow || s.out_x || s.in_x);
    EXPECT_EQ(s.xon_char, 0x13);
    EXPECT_EQ(s.xoff_char, 0x19);
  }
}

TEST_F(VirtualLineTest, WithRealLineTimeAWriteReturnsWhenItsBytesAreOnTheLine) {
  // Turns on charging the virtual clock for each byte's time on the wire.
  line.SetRealLineTime(true);
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  std::vector<uint8_t> block(960, 0);
  uint64_t before = clock.NowUs();
  port.Write(block.data(), 960);
  // 960 bytes of 10 bits at 9600 baud take one second, then the 125 ms pause.
  EXPECT_EQ(clock.NowUs() - before, 1'000'000u + 125'000u);
}

// The peer listens at 115200 while the port runs at 9600. The one byte sent still arrives as one
// byte, but altered, and the peer's reply is read back as something other than "Ok".
TEST_F(VirtualLineTest, BytesAtTheWrongSpeedArriveGarbledBothWays) {
  peer.baud = 115200;
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  SendCommand("e", port);
  EXPECT_NE(peer.received, "e");
  ASSERT_EQ(peer.received.size(), 1u);

  line.PeerSend(clock.NowUs(), "Ok");
  char reply[3];
  ReadReply(reply, port, 2);
  EXPECT_STRNE(reply, "Ok");
}

TEST_F(VirtualLineTest, AStalledPeerMakesTheWriteTimeOutShort) {
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  peer.stalled = true;
  std::vector<uint8_t> block(2048, 1);
  uint64_t before = clock.NowUs();
  // The stalled peer accepts nothing, so Write returns 0. It takes 2048 ms plus 20 ms, which is
  // 2068 ms, then the 125 ms pause, for 2,193,000 µs.
  EXPECT_EQ(port.Write(block.data(), 2048), 0u);
  // The write time-out (1 ms a byte plus 20 ms), then the pause.
  EXPECT_EQ(clock.NowUs() - before, (2048u + 20u + 125u) * 1000u);
}

// The line drops what the peer sends while no handle is open, so after reopening nothing is
// waiting even though 10 ms passed.
TEST_F(VirtualLineTest, BytesSentWhileThePortIsClosedAreLost) {
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  port.Close();
  line.PeerSend(clock.NowUs(), "Ok");
  clock.SleepMs(10);
  ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
  EXPECT_EQ(port.BytesWaiting(), 0);
}

}  // namespace
}  // namespace halvex
