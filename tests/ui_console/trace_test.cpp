// The support trace: every open, setting, byte and close that crosses the
// traced provider, each with its time on the updater's clock.
#include "ui/console/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "serial/serial_port.h"
#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"
#include "tests/serial/fake_peer.h"

namespace halvex::console {
namespace {

std::string Contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(TraceTest, RecordsEveryByteBothWaysWithItsTimeAndTheOpensAndCloses) {
  VirtualClock clock;
  testing::FakePeer peer;
  VirtualLine line(clock, peer, "\\\\.\\COM1");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    TracingDevices tracing(line, clock, file);
    CSerialPort port(clock, tracing);
    ASSERT_EQ(port.Open("\\\\.\\COM1", 9600, 0), kOpenOk);
    port.Write(reinterpret_cast<const uint8_t*>("F2276"), 5);  // then a pause of 43 ms
    line.PeerSend(clock.NowUs(), "Ok");
    uint8_t reply[2];
    EXPECT_EQ(port.Read(reply, 2), 2u);
    uint8_t block[20];
    for (int i = 0; i < 20; ++i) block[i] = static_cast<uint8_t>(0x70 + i);  // 'p' onwards
    port.Write(block, 20);  // more than an entry's 16: its length and sum; then 125 ms of pause
    // The unit takes nothing more: the write times out after 21 ms, then its pause of 18 ms.
    peer.stalled = true;
    port.Write(reinterpret_cast<const uint8_t*>("X"), 1);
    port.Close();
    EXPECT_NE(port.Open("\\\\.\\COM9", 9600, 0), kOpenOk);
  }
  EXPECT_EQ(peer.received, "F2276pqrstuvwxyz{|}~\x7f\x80\x81\x82\x83");
  EXPECT_EQ(Contents(file),
            "     0.000000 open \\\\.\\COM1\n"
            "     0.000000 line 9600 baud, 8 data bits, parity none, 1 stop bit\n"
            "     0.000000 > 46 32 32 37 36                                   F2276\n"
            "     0.043000 < 4f 6b                                            Ok\n"
            "     0.043000 > data 20 bytes, sum 0x0000097e\n"
            "     0.168000 > short write: 0 of 1 bytes\n"
            "     0.207000 close\n"
            "     0.207000 open \\\\.\\COM9 failed: no such device\n");
  std::fclose(file);
}

// The header names the run's choices and what made it, and reads back as it
// was written; the outcome is the trace's last entry.
TEST(TraceTest, HeaderAndOutcomeReadBack) {
  VirtualClock clock;
  testing::FakePeer peer;
  VirtualLine line(clock, peer, "\\\\.\\COM1");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  TracingDevices tracing(line, clock, file);
  tracing.Header(RunTraceHeader("/dev/ttyUSB0", 57600, kMethodForce, "update", ""));
  tracing.Outcome("checksum_failed");
  trace::Trace read;
  std::string error;
  ASSERT_TRUE(trace::ParseTrace(Contents(file), &read, &error)) << error;
  EXPECT_EQ(read.header.version, trace::kFormatVersion);
  EXPECT_EQ(read.header.updater, "halvex-update 1.0.0.1");
  EXPECT_EQ(read.header.revision, "042019");
  EXPECT_EQ(read.header.port, "/dev/ttyUSB0");
  EXPECT_EQ(read.header.speed, 57600u);
  EXPECT_EQ(read.header.method, "force");
  EXPECT_EQ(read.header.run, "update");
  EXPECT_EQ(read.header.clock, "system");
  EXPECT_EQ(read.header.started.size(), std::string("2025-05-01T10:22:03Z").size());
  EXPECT_EQ(read.header.unit, "");
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].kind, trace::Entry::kOutcome);
  EXPECT_EQ(read.entries[0].text, "checksum_failed");
  std::fclose(file);
}

}  // namespace
}  // namespace halvex::console
