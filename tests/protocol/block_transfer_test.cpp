// BlockTransfer in virtual time: the bytes on the wire with their pauses, and
// what the user sees of the transfer.
#include "protocol/block_transfer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/host_reports.h"
#include "engine/recording_host.h"
#include "serial/virtual_line.h"

namespace halvex {
namespace {

// The unit's side: takes every byte, except that its input stalls once, when
// it has taken `stall_at` bytes, so the write carrying the next byte times out
// short. It takes bytes again from the next write on.
class StallingUnit : public LinePeer {
 public:
  static constexpr uint64_t kNever = ~uint64_t{0};

  uint32_t Baud() const override { return 115200; }
  bool Receive(uint64_t, uint8_t) override {
    if (taken_ == stall_at) {
      stall_at = kNever;
      return false;
    }
    ++taken_;
    return true;
  }
  void Advance(uint64_t, VirtualLine&) override {}

  uint64_t stall_at = kNever;

 private:
  uint64_t taken_ = 0;
};

// A host whose user asks to stop after `checks` answers of "go on".
class StoppingHost : public RecordingHost {
 public:
  explicit StoppingHost(int checks) : checks_left_(checks) {}
  bool StopRequested() override { return checks_left_-- <= 0; }

 private:
  int checks_left_;
};

// One Write of the updater as the unit saw it: its bytes share one instant.
struct WireWrite {
  uint64_t at_us;
  std::string bytes;
};

std::vector<WireWrite> Writes(const VirtualLine& line) {
  std::vector<WireWrite> writes;
  for (const WireEvent& e : line.trace()) {
    if (e.kind != WireEvent::kToUnit) continue;
    if (writes.empty() || writes.back().at_us != e.at_us) writes.push_back({e.at_us, ""});
    writes.back().bytes.push_back(static_cast<char>(e.byte));
  }
  return writes;
}

std::vector<std::string> Texts(const std::vector<WireWrite>& writes) {
  std::vector<std::string> texts;
  for (const WireWrite& w : writes) texts.push_back(w.bytes);
  return texts;
}

// What the user saw, one line per host operation.
std::vector<std::string> Shown(const RecordingHost& host) {
  std::vector<std::string> shown;
  for (const HostEvent& e : host.events()) {
    switch (e.kind) {
      case HostEvent::kStatus:
        shown.push_back("status " + e.text);
        break;
      case HostEvent::kStatusLine:
        shown.push_back("line " + e.text);
        break;
      case HostEvent::kLabel:
        shown.push_back("label" + std::to_string(e.value) + " " + e.text);
        break;
      case HostEvent::kPosition:
        shown.push_back("bar" + std::to_string(e.value) + " " + std::to_string(e.position));
        break;
      case HostEvent::kBox:
        shown.push_back("box " + e.text);
        break;
    }
  }
  return shown;
}

// Image bytes that differ from block to block, so a misplaced block shows.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// Long enough for the longest range of these tests.
const std::vector<uint8_t> kImage = Pattern(40960);

std::string ImageBytes(uint32_t offset, uint32_t n) {
  return std::string(kImage.begin() + offset, kImage.begin() + offset + n);
}

constexpr uint32_t kBase = 0x100000;

class BlockTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port.Open("\\\\.\\COM1", 115200, 0), kOpenOk); }

  int Transfer(Host& to, uint32_t length, uint32_t block_length, Section section = kSection1,
               int32_t offset = 0, int32_t total = 1 << 30) {
    HostReports reports(to);
    port.SetStopRequest([&to] { return to.StopRequested(); });
    return BlockTransfer(port, reports, kBase, kBase + length, block_length, kImage.data(), section,
                         offset, total);
  }
  int Transfer(uint32_t length, uint32_t block_length, Section section = kSection1,
               int32_t offset = 0, int32_t total = 1 << 30) {
    return Transfer(host, length, block_length, section, offset, total);
  }

  VirtualClock clock;
  StallingUnit unit;
  VirtualLine line{clock, unit};
  CSerialPort port{clock, line};
  RecordingHost host;
};

TEST_F(BlockTransferTest, SendsFullBlocksThenAShorterLastOneWithItsPauses) {
  uint64_t start_us = clock.NowUs();
  ASSERT_EQ(Transfer(10000, 4096), kTransferDone);

  struct Expected {
    std::string bytes;
    uint64_t pause_ms;  // until the next write
  };
  const std::vector<Expected> expected = {
      {"L", 18}, {"001000", 50},
      {"A", 18}, {"100000", 50},
      {"D", 18}, {ImageBytes(0, 4096), 125},
      {"A", 18}, {"101000", 50},
      {"D", 18}, {ImageBytes(4096, 4096), 125},
      {"L", 18}, {"000710", 50},
      {"A", 18}, {"102000", 50},
      {"D", 18}, {ImageBytes(8192, 1808), 125},
  };
  std::vector<WireWrite> writes = Writes(line);
  ASSERT_EQ(writes.size(), expected.size());
  uint64_t at_us = start_us;
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    EXPECT_EQ(writes[i].bytes, expected[i].bytes);
    EXPECT_EQ(writes[i].at_us, at_us);
    at_us += expected[i].pause_ms * 1000;
  }
  EXPECT_EQ(clock.NowUs(), at_us);  // returns after the last block's pause
  EXPECT_TRUE(host.events().empty());
}

TEST_F(BlockTransferTest, OddEndGetsOnePadByteAndNothingIsReadBeyondTheImage) {
  // The image ends at its fifth byte; a non-zero byte behind it must not be sent.
  const std::vector<uint8_t> five = {0x11, 0x22, 0x33, 0x44, 0x55, 0xEE};
  HostReports reports(host);
  ASSERT_EQ(BlockTransfer(port, reports, kBase, kBase + 5, 2048, five.data(), kSection0, 0, 5),
            kTransferDone);
  EXPECT_EQ(Texts(Writes(line)),
            (std::vector<std::string>{"L", "000800", "L", "000006", "A", "100000", "D",
                                      std::string("\x11\x22\x33\x44\x55\x00", 6)}));
}

TEST_F(BlockTransferTest, EmptyRangeSendsOnlyTheBlockLength) {
  EXPECT_EQ(Transfer(0, 2048), kTransferDone);
  EXPECT_EQ(line.BytesToUnit(), "L000800");
  EXPECT_TRUE(host.events().empty());
}

TEST_F(BlockTransferTest, BlockLengthOutsideTheBufferSendsNothing) {
  for (uint32_t block_length : {0u, kMaxBlockLength + 1}) {
    EXPECT_EQ(Transfer(10000, block_length), kTransferFailed) << block_length;
  }
  EXPECT_EQ(line.BytesToUnit(), "");
}

struct ProgressCase {
  const char* name;
  Section section;
  uint32_t length;
  uint32_t block_length;
  int32_t offset;
  int32_t total;
  std::vector<std::string> shown;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockTransferProgress : public BlockTransferTest,
                              public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(BlockTransferProgress, EveryFifthBlockShowsTheShareDoneBeforeIt) {
  const ProgressCase& c = GetParam();
  ASSERT_EQ(Transfer(c.length, c.block_length, c.section, c.offset, c.total), kTransferDone);
  EXPECT_EQ(Shown(host), c.shown);
  EXPECT_TRUE(host.StatusTexts().empty());  // progress never reaches the log
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTransferProgress,
    ::testing::Values(
        ProgressCase{"FourBlocksShowNothing", kSection1, 4 * 2048, 2048, 0, 4 * 2048, {}},
        // 0.9 held in single precision is 0.89999998: the tenth block shows 89.
        ProgressCase{
            "SinglePrecisionFraction",
            kSection1,
            40960,
            4096,
            0,
            40960,
            {"line Status: Update data section 1", "label1 Section 1 Download Progress - 40%",
             "bar1 40", "line Status: Update data section 1",
             "label1 Section 1 Download Progress - 89%", "bar1 89"}},
        // Offset plus position beyond the total shows as 100.
        ProgressCase{
            "CappedAtTheTotal",
            kSection0,
            20480,
            2048,
            300000,
            310000,
            {"line Status: Update data section 0", "label0 Section 0 Download Progress - 99%",
             "bar0 99", "line Status: Update data section 0",
             "label0 Section 0 Download Progress - 100%", "bar0 100"}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

struct ShortWriteCase {
  const char* name;
  uint32_t length;
  uint32_t block_length;
  uint64_t stall_at;     // bytes the unit takes before its input stalls
  std::string expected;  // everything the unit takes
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockTransferShortWrite : public BlockTransferTest,
                                public ::testing::WithParamInterface<ShortWriteCase> {};

TEST_P(BlockTransferShortWrite, ReportsCommErrorAndFillsTheBlockWithE) {
  const ShortWriteCase& c = GetParam();
  unit.stall_at = c.stall_at;
  EXPECT_EQ(Transfer(c.length, c.block_length), kTransferFailed);
  EXPECT_EQ(line.BytesToUnit(), c.expected);
  EXPECT_EQ(host.StatusTexts(), std::vector<std::string>{"Comm Error\n"});
  EXPECT_EQ(host.status_line(), "Comm Error\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTransferShortWrite,
    ::testing::Values(
        // "L000800" and two blocks of 8 + 2048 bytes, "A101000D", 100 bytes of the third.
        ShortWriteCase{"ThirdBlockOf2048", 20480, 2048, 7 + 2 * 2056 + 8 + 100,
                       "L000800A100000D" + ImageBytes(0, 2048) + "A100800D" +
                           ImageBytes(2048, 2048) + "A101000D" + ImageBytes(4096, 100) +
                           std::string(2048, 'e')},
        // "L001000", two blocks of 8 + 4096 bytes, "L000710A102000D", 500 bytes of the last.
        ShortWriteCase{"LastBlockOf1808", 10000, 4096, 7 + 2 * 4104 + 15 + 500,
                       "L001000A100000D" + ImageBytes(0, 4096) + "A101000D" +
                           ImageBytes(4096, 4096) + "L000710A102000D" + ImageBytes(8192, 500) +
                           std::string(1808, 'e')}),
    [](const ::testing::TestParamInfo<ShortWriteCase>& info) { return info.param.name; });

TEST_F(BlockTransferTest, StopBeforeABlockSendsNothingMore) {
  StoppingHost stopping(2);
  EXPECT_EQ(Transfer(stopping, 10000, 4096), kTransferInterrupted);
  // The shorter last block's "L000710" is not sent either.
  EXPECT_EQ(line.BytesToUnit(),
            "L001000A100000D" + ImageBytes(0, 4096) + "A101000D" + ImageBytes(4096, 4096));
  EXPECT_TRUE(stopping.events().empty());
}

TEST_F(BlockTransferTest, StopAskedBeforeTheStartSendsOnlyTheBlockLength) {
  StoppingHost stopping(0);
  EXPECT_EQ(Transfer(stopping, 10000, 4096), kTransferInterrupted);
  EXPECT_EQ(line.BytesToUnit(), "L001000");
}

}  // namespace
}  // namespace halvex
