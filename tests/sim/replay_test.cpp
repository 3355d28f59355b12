// The replayed unit on a virtual line in virtual time: it answers what the
// trace shows after the traced delays and at the traced speeds, and it names
// the first departure from the trace exactly.
#include "sim/replay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "base/trace_format.h"
#include "serial/virtual_clock.h"
#include "serial/virtual_line.h"

namespace halvex::sim {
namespace {

// The port name the trace's "open COM1" entries give; the virtual line serves the replayed unit
// under it, and Replay opens it by the same name.
constexpr char kPort[] = "COM1";

// Prefixes `text` with the trace's time stamp for `us` microseconds and ends the line; each helper
// below builds one trace entry this way.
std::string At(uint64_t us, const std::string& text) {
  return trace::EntryTime(us) + text + "\n";
}
// A write by the updater, in the trace's '>' form for bytes.
std::string Sent(uint64_t us, std::string_view bytes) {
  return At(us, trace::BytesText('>', reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size())));
}
// Bytes the updater read from the unit, in the trace's '<' form.
std::string Read(uint64_t us, std::string_view bytes) {
  return At(us, trace::BytesText('<', reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size())));
}
// A line-settings entry; only the speed differs between the entries this file uses.
std::string Line(uint64_t us, uint32_t baud) {
  return At(us, FormatText("line %u baud, 8 data bits, parity none, 1 stop bit", baud));
}

// A wake, its answer 272 ms after the write, a speed change to 57600 and a
// link check answered there: lines 3 to 11 of the trace.
const std::string kTrace = At(0, "open COM1") + Line(0, 9600) +  // lines 1, 2
                           Sent(10'000, "F") +                   // 3
                           Sent(28'000, "2276") +                // 4
                           Read(300'000, "Ok") +                 // 5
                           Sent(400'000, "B") +                  // 6
                           At(500'000, "close") +                // 7
                           At(700'000, "open COM1") +            // 8
                           Line(700'000, 57600) +                // 9
                           Sent(800'000, "e") +                  // 10
                           Read(850'000, "Ok") +                 // 11
                           At(900'000, "outcome success");       // 12

// Parse and script failures are reported without stopping the test, so a bad trace shows its error
// and the test goes on with whatever script was made.
ReplayScript ScriptOf(const std::string& text) {
  trace::Trace parsed;
  std::string error;
  EXPECT_TRUE(trace::ParseTrace(text, &parsed, &error)) << error;
  ReplayScript script;
  EXPECT_TRUE(MakeReplayScript(parsed, &script, &error)) << error;
  return script;
}

// The updater's side, byte by byte on the line.
class Replay {
 public:
  explicit Replay(const std::string& trace_text, ReplayTiming timing = {})
      : unit(ScriptOf(trace_text), timing), line(clock, unit, kPort) {
    OpenAt(9600);
  }
  // Assigning a new device releases any device still held; the tests reset `device` themselves
  // first where the trace shows a close.
  void OpenAt(uint32_t baud) {
    device = line.Open(kPort, nullptr);
    LineSettings settings;
    settings.baud_rate = baud;
    device->SetLineSettings(settings);
  }
  // All of `bytes` go in one Write, which is what lets a departure show the rest of a write.
  void Send(std::string_view bytes) {
    device->Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                  static_cast<uint32_t>(bytes.size()));
  }
  // Only the virtual clock moves, so answers fall due without any real waiting.
  void WaitMs(uint64_t ms) { clock.AdvanceUs(ms * 1000); }
  // Reads exactly what BytesWaiting reports; zero or a negative count gives an empty string and no
  // read.
  std::string Waiting() {
    int32_t n = device->BytesWaiting();
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) device->Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(n));
    return bytes;
  }

  VirtualClock clock;
  ReplayUnit unit;
  VirtualLine line;
  std::unique_ptr<SerialDevice> device;
};

TEST(ReplayTest, AnswersAfterTheTracedDelayAndFollowsTheSpeedChange) {
  // Virtual times: "F" at 10 ms and "2276" at 28 ms, as traced 18 ms apart; the answer is due at
  // 28 + 272 = 300 ms, so 299 ms shows nothing.
  Replay r(kTrace);
  EXPECT_EQ(r.unit.script().outcome, "success");
  r.WaitMs(10);
  r.Send("F");
  r.WaitMs(18);
  r.Send("2276");
  r.WaitMs(271);
  EXPECT_EQ(r.Waiting(), "");  // 272 ms after the write's last byte, not before
  r.WaitMs(1);
  EXPECT_EQ(r.Waiting(), "Ok");
  r.WaitMs(100);
  r.Send("B");
  r.device.reset();
  r.WaitMs(300);
  // The close and reopen come at 400 and 700 ms rather than the traced 500 and 700 ms; timing is
  // not checked by default.
  r.OpenAt(57600);
  EXPECT_EQ(r.unit.Baud(), 57600u);
  r.WaitMs(100);
  r.Send("e");
  r.WaitMs(50);
  EXPECT_EQ(r.Waiting(), "Ok");  // at 57600 both ways, so intact
  EXPECT_TRUE(r.unit.complete());
  EXPECT_TRUE(r.unit.SessionOver());
  r.unit.RunEnded();
  EXPECT_EQ(r.unit.Verdict(), "replay: 4 exchanges matched");
}

struct DepartureCase {
  const char* name;
  std::string sent;  // after the wake's answer (none when empty)
  bool end_run;      // the run ends after `sent`
  std::string verdict;
};

TEST(ReplayTest, TheFirstDepartureIsNamedAndThenTheUnitIsSilent) {
  const DepartureCase cases[] = {
      {"another command", "C", false,
       "replay: departure at line 6 of the trace (exchange 3 of 4): expected \"B\", came \"C\""},
      {"the run ends early", "", true,
       "replay: departure at line 6 of the trace (exchange 3 of 4): expected \"B\", came nothing "
       "more: the run ended"},
  };
  for (const DepartureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Replay r(kTrace);
    r.WaitMs(10);
    r.Send("F");
    r.WaitMs(18);
    r.Send("2276");
    r.WaitMs(300);
    EXPECT_EQ(r.Waiting(), "Ok");
    if (!c.sent.empty()) r.Send(c.sent);
    if (c.end_run) r.unit.RunEnded();
    EXPECT_EQ(r.unit.Verdict(), c.verdict);
    EXPECT_FALSE(r.unit.complete());
  }
}

TEST(ReplayTest, ADepartureShowsTheRestOfItsWriteAndSilencesAnswersDue) {
  Replay r(kTrace);
  r.WaitMs(10);
  r.Send("F");
  r.WaitMs(18);
  // The verdict quotes the whole write, the carriage return as \x0d, and the "Ok" that was due 272
  // ms later never comes.
  r.Send("2277\r");  // one write
  EXPECT_EQ(r.unit.Verdict(),
            "replay: departure at line 4 of the trace (exchange 2 of 4): expected \"2276\", came "
            "\"2277\\x0d\"");
  r.WaitMs(1000);
  EXPECT_EQ(r.Waiting(), "");
}

TEST(ReplayTest, BytesAfterTheTraceEndsDepart) {
  Replay r(kTrace);
  r.WaitMs(10);
  r.Send("F");
  r.WaitMs(18);
  r.Send("2276");
  r.WaitMs(372);
  r.Send("B");
  r.device.reset();
  r.OpenAt(57600);
  r.Send("e");
  r.Send("X");
  EXPECT_EQ(r.unit.Verdict(),
            "replay: departure at line 10 of the trace (exchange 5 of 4): expected nothing more "
            "(the trace ends here), came \"X\"");
}

TEST(ReplayTest, AWriteEarlierOrLaterThanTracedDepartsWhenTimingIsChecked) {
  ReplayTiming timing;
  timing.check_timing = true;
  timing.tolerance_us = 1000;
  // Both gaps are 2 ms from the traced 18 ms, more than the 1000 µs tolerance. The 19 ms write
  // below is 1 ms off, which is allowed.
  for (uint64_t gap_ms : {16, 20}) {  // traced: 18 ms after the write before it
    SCOPED_TRACE(gap_ms);
    Replay r(kTrace, timing);
    r.WaitMs(10);
    r.Send("F");
    r.WaitMs(gap_ms);
    r.Send("2276");
    EXPECT_EQ(r.unit.Verdict(),
              FormatText("replay: departure at line 4 of the trace (exchange 2 of 4): expected "
                         "\"2276\" 18.0 ms after the write before it (line 3), came it %.1f ms "
                         "after: 2.0 ms %s, more than the 1.0 ms allowed",
                         static_cast<double>(gap_ms), gap_ms < 18 ? "early" : "late"));
  }
  Replay on_time(kTrace, timing);
  on_time.WaitMs(10);
  on_time.Send("F");
  on_time.WaitMs(19);  // within the millisecond allowed
  on_time.Send("2276");
  EXPECT_FALSE(on_time.unit.departure());
}

// A block of data is compared by its length and sum, whether the trace gives
// those (this format) or the bytes (traces made before it).
TEST(ReplayTest, DataIsComparedByLengthAndSum) {
  const std::string block(20, 'a');
  // 20 × 'a' = 20 × 97 = 1940, or 0x794.
  const uint32_t sum = 20 * 'a';
  const std::string by_sum = At(0, trace::DataText(20, sum)) + Read(5'000, "K");
  // Two writes at the same time stamp, 16 and 4 bytes, still form one 20-byte exchange; the
  // verdict below names exchange 1 of 1 for both traces.
  const std::string by_bytes =
      Sent(0, block.substr(0, 16)) + Sent(0, block.substr(16)) + Read(5'000, "K");
  for (const std::string& text : {by_sum, by_bytes}) {
    std::string same_sum = block;
    same_sum[0] = 'b';
    // 'b' is 'a' + 1 and '`' is 'a' − 1, so the bytes differ but the sum does not, and the block
    // matches.
    same_sum[1] = '`';  // one up, one down
    Replay matched(text);
    matched.Send(same_sum);
    matched.WaitMs(5);
    EXPECT_EQ(matched.Waiting(), "K");
    EXPECT_TRUE(matched.unit.complete());

    std::string other = block;
    // One byte raised by one gives the same length and a sum one higher, which is a departure.
    other[19] = 'b';
    Replay departed(text);
    departed.Send(other);
    EXPECT_EQ(departed.unit.Verdict(),
              FormatText("replay: departure at line 1 of the trace (exchange 1 of 1): expected "
                         "data 20 bytes, sum 0x%08x, came data 20 bytes, sum 0x%08x",
                         sum, sum + 1));
  }
}

TEST(ReplayTest, ATraceThatShowsNothingSentIsRefused) {
  trace::Trace parsed;
  std::string error;
  // An open and a read but no write: there is no exchange for the script to start from.
  ASSERT_TRUE(trace::ParseTrace(At(0, "open COM1") + Read(5, "Ok"), &parsed, &error));
  ReplayScript script;
  EXPECT_FALSE(MakeReplayScript(parsed, &script, &error));
  EXPECT_EQ(error, "the trace shows nothing sent to the unit");
}

}  // namespace
}  // namespace halvex::sim
