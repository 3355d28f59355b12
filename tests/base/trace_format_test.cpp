// The support trace's text read back: traces made before the header (format
// 1) and with it, every kind of entry, and the line of one that is not.
#include "base/trace_format.h"

#include <gtest/gtest.h>

namespace halvex::trace {
namespace {

// A trace of format 1, as halvex-update wrote it before the header: a block
// of 20 bytes in two entries at one time.
constexpr char kFormatOne[] =
    "     0.000000 open \\\\.\\COM1\n"
    "     0.000000 line 9600 baud, 8 data bits, parity none, 1 stop bit\n"
    "     0.000000 > 46 32 32 37 36                                   F2276\n"
    "     0.043000 < 4f 6b                                            Ok\n"
    "     0.043000 > 70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f  pqrstuvwxyz{|}~.\n"
    "     0.043000 > 80 81 82 83                                      ....\n"
    "     0.168000 > short write: 0 of 1 bytes\n"
    "     0.207000 close\n"
    "     0.207000 open \\\\.\\COM9 failed: no such device\n";

// Without a header line the version reads as 1. Each of the nine lines is an entry, so entry i has
// line number i + 1.
TEST(TraceFormatTest, ReadsATraceWithoutHeader) {
  Trace trace;
  std::string error;
  ASSERT_TRUE(ParseTrace(kFormatOne, &trace, &error)) << error;
  EXPECT_EQ(trace.header.version, 1);
  ASSERT_EQ(trace.entries.size(), 9u);
  // The short-write line becomes a note, and the failed open is a kind of its own.
  const Entry::Kind kinds[] = {Entry::kOpen,     Entry::kLine,  Entry::kSent,
                               Entry::kReceived, Entry::kSent,  Entry::kSent,
                               Entry::kNote,     Entry::kClose, Entry::kOpenFailed};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(trace.entries[i].kind, kinds[i]) << i;
    EXPECT_EQ(trace.entries[i].line_number, i + 1);
  }
  EXPECT_EQ(trace.entries[0].text, "\\\\.\\COM1");
  EXPECT_EQ(trace.entries[1].baud, 9600u);
  EXPECT_EQ(trace.entries[2].bytes, "F2276");
  // The time 0.043000 seconds reads as 43000 µs.
  EXPECT_EQ(trace.entries[3].at_us, 43'000u);
  EXPECT_EQ(trace.entries[3].bytes, "Ok");
  // The bytes come from the hex columns, not from the text column, which shows 0x7f and above as
  // dots.
  EXPECT_EQ(trace.entries[4].bytes, "pqrstuvwxyz{|}~\x7f");
  EXPECT_EQ(trace.entries[5].bytes, "\x80\x81\x82\x83");
}

TEST(TraceFormatTest, WritesAndReadsTheHeaderDataAndOutcome) {
  Header header;
  header.updater = "halvex-update 1.0.0.1";
  header.port = "/dev/ttyUSB0";
  header.speed = 230400;
  header.method = "force";
  header.unit = "simulated: --preset fresh-unit --fault 'C#1:off-by-one'";
  const uint8_t block[] = {1, 2, 0xFF};
  // EntryTime keeps whole microseconds: 3000001 µs is 3.000001 s. DataText records a block by its
  // length and sum, not by its bytes.
  std::string text = HeaderLine(header) + "# a comment\n" + EntryTime(3'000'001) +
                     DataText(4096, 0x7a3f1) + "\n" + EntryTime(3'100'000) +
                     BytesText('<', block, 3) + "\n" + EntryTime(3'100'000) + "outcome refused\n";
  // The header fields follow in a fixed order, separated by "; ", and the unit text is kept as
  // given, quotes included.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "# halvex-trace 2; updater halvex-update 1.0.0.1; port /dev/ttyUSB0; speed 230400; "
            "method force; unit simulated: --preset fresh-unit --fault 'C#1:off-by-one'");
  Trace trace;
  std::string error;
  ASSERT_TRUE(ParseTrace(text, &trace, &error)) << error;
  EXPECT_EQ(trace.header.version, 2);
  EXPECT_EQ(trace.header.port, header.port);
  EXPECT_EQ(trace.header.speed, header.speed);
  EXPECT_EQ(trace.header.unit, header.unit);
  // The comment line is skipped, so only the three entries remain.
  ASSERT_EQ(trace.entries.size(), 3u);
  EXPECT_EQ(trace.entries[0].kind, Entry::kSentData);
  EXPECT_EQ(trace.entries[0].at_us, 3'000'001u);
  EXPECT_EQ(trace.entries[0].length, 4096u);
  EXPECT_EQ(trace.entries[0].sum, 0x7a3f1u);
  // A received block round-trips its bytes, 0xFF included.
  EXPECT_EQ(trace.entries[1].bytes, "\x01\x02\xff");
  EXPECT_EQ(trace.entries[2].kind, Entry::kOutcome);
  EXPECT_EQ(trace.entries[2].text, "refused");
}

TEST(TraceFormatTest, NamesTheFirstLineThatIsNoEntry) {
  Trace trace;
  std::string error;
  // The nine lines of kFormatOne make the appended line number 10, and the message names that
  // line's text.
  EXPECT_FALSE(ParseTrace(std::string(kFormatOne) + "0.5 > 46\n", &trace, &error));
  EXPECT_EQ(error, "line 10: not a trace entry: 0.5 > 46");
  EXPECT_FALSE(ParseTrace("# halvex-trace two\n", &trace, &error));
  EXPECT_EQ(error, "line 1: a header of no known format: # halvex-trace two");
}

}  // namespace
}  // namespace halvex::trace
