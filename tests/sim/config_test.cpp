// The simulated unit's configuration: fault specs, escapes and presets.
#include "sim/config.h"

#include <gtest/gtest.h>

namespace halvex::sim {
namespace {

// Traced by the cases below, a spec is a command, an optional #occurrence (0 when absent), a
// colon, a kind and, for some kinds, =argument. Only the first = after the kind splits, so
// "wrong=CS=zz" keeps "CS=zz". Extra and wrong keep text with escapes resolved, and wrong may be
// empty. Late, stall and flood put their number in delay_ms, and stall also accepts forever as
// kForever.
TEST(ParseFault, ReadsCommandOccurrenceKindAndArgument) {
  struct Case {
    const char* spec;
    std::string command;
    uint32_t occurrence;
    FaultKind kind;
    std::string text;
    uint32_t delay_ms;
  };
  const Case cases[] = {
      {"e:silence", "e", 0, FaultKind::kSilence, "", 0},
      {"e#2:extra=Ok", "e", 2, FaultKind::kExtraBytes, "Ok", 0},
      {"e:extra=\\r", "e", 0, FaultKind::kExtraBytes, "\r", 0},
      {"C:wrong=CS=zz", "C", 0, FaultKind::kWrongAnswer, "CS=zz", 0},
      {"Z6a#1:late=600", "Z6a", 1, FaultKind::kLateAnswer, "", 600},
      {"B115200:mute", "B115200", 0, FaultKind::kMute, "", 0},
      {"S79:stall=forever", "S79", 0, FaultKind::kEraseStall, "", kForever},
      {"S793Ec1:stall=20000", "S793Ec1", 0, FaultKind::kEraseStall, "", 20000},
      {"C#3:off-by-one", "C", 3, FaultKind::kChecksumOffByOne, "", 0},
      {"S79#2:flood=5", "S79", 2, FaultKind::kEraseFlood, "", 5},
      {"H0:wrong=", "H0", 0, FaultKind::kWrongAnswer, "", 0},
  };
  for (const Case& c : cases) {
    CommandFault fault;
    std::string error;
    ASSERT_TRUE(ParseFault(c.spec, &fault, &error)) << c.spec << ": " << error;
    EXPECT_EQ(fault.command, c.command) << c.spec;
    EXPECT_EQ(fault.occurrence, c.occurrence) << c.spec;
    EXPECT_EQ(fault.kind, c.kind) << c.spec;
    EXPECT_EQ(fault.text, c.text) << c.spec;
    EXPECT_EQ(fault.delay_ms, c.delay_ms) << c.spec;
  }
}

// Refused inputs cover an empty command or kind, an unknown kind, an argument on silence, a
// missing argument for wrong or stall, a non-numeric late, an empty or non-numeric occurrence, and
// an unknown escape. Every refusal must also fill error.
TEST(ParseFault, RefusesMalformedSpecs) {
  for (const char* spec :
       {"", "e", ":silence", "e:", "e:loud", "e:silence=1", "e:wrong", "e:late=soon", "e#:silence",
        "e#x:silence", "#2:silence", "e:extra=\\q", "S79:stall"}) {
    CommandFault fault;
    std::string error;
    EXPECT_FALSE(ParseFault(spec, &fault, &error)) << spec;
    EXPECT_FALSE(error.empty()) << spec;
  }
}

TEST(Escapes, TextsRoundTrip) {
  std::string bytes;
  ASSERT_TRUE(Unescape("Ok\\r\\n\\x00\\xfF\\\\\\t", &bytes));
  EXPECT_EQ(bytes, std::string("Ok\r\n\0\xFF\\\t", 8));
  EXPECT_EQ(Escape(bytes), "Ok\\r\\n\\x00\\xFF\\\\\\t");
  for (const char* bad : {"\\", "\\x4", "\\xg0", "\\a"}) EXPECT_FALSE(Unescape(bad, &bytes)) << bad;
}

// Every name PresetNames lists must be found, and an unlisted name such as current gives no value.
TEST(Presets, EveryNamedPresetExistsAndOthersDoNot) {
  for (std::string_view name : PresetNames()) EXPECT_TRUE(FindPreset(name).has_value()) << name;
  EXPECT_FALSE(FindPreset("current").has_value());
  EXPECT_EQ(Preset("other-model").device_id, 0x15);
  EXPECT_EQ(Preset("fresh-unit").mode, Mode::kBootLoader);
}

}  // namespace
}  // namespace halvex::sim
