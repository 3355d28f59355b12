// The escaper's styles byte for byte, as logs, message boxes and the
// simulator's options have always shown them, and the unit's bytes in JSON.
#include "base/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace halvex {
namespace {

// One case: a style, the input bytes, and the exact text that style must give.
struct EscapeCase {
  EscapeStyle style;
  std::string bytes;
  std::string shown;
};

class EscapedTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedTest, ShowsEveryByteAsItsStyleAlwaysHas) {
  EXPECT_EQ(Escaped(GetParam().bytes, GetParam().style), GetParam().shown);
}

// sizeof minus 1 drops only the implicit terminator, so the explicit "\x00" stays in the string; a
// constructor taking only a char pointer would stop at that null.
constexpr char kEveryKindBytes[] = "Ok \"q\" \\ \t\n\r\x1b\x7f\xff\x00";
const std::string kEveryKind(kEveryKindBytes, sizeof kEveryKindBytes - 1);

// The line style keeps the quote, backslash, tab and newline and writes the rest as lower-case \x.
// The quoted style escapes those characters too. The literal style uses C escapes and upper-case
// hex.
INSTANTIATE_TEST_SUITE_P(
    Styles, EscapedTest,
    ::testing::Values(EscapeCase{EscapeStyle::kLine, "plain text, kept", "plain text, kept"},
                      EscapeCase{EscapeStyle::kLine, kEveryKind,
                                 "Ok \"q\" \\ \t\n\\x0d\\x1b\\x7f\\xff\\x00"},
                      EscapeCase{EscapeStyle::kQuoted, kEveryKind,
                                 "Ok \\x22q\\x22 \\x5c \\x09\\x0a\\x0d\\x1b\\x7f\\xff\\x00"},
                      EscapeCase{EscapeStyle::kLiteral, kEveryKind,
                                 "Ok \"q\" \\\\ \\t\\n\\r\\x1B\\x7F\\xFF\\x00"}));

TEST(JsonText, TheUnitsBytesAreWrittenAsUnicodeEscapesEveryOne) {
  nlohmann::ordered_json document = {
      {"text", BytesAsCharacters(std::string("A\"\\\b\f\n\r\t\x01\x7f\x80\xff", 12))}};
  EXPECT_EQ(SpelledOutEscapes(document.dump(-1, ' ', true), ""),
            "{\"text\":\"A\\\"\\\\\\u0008\\u000c\\u000a\\u000d\\u0009\\u0001\\u007f\\u0080"
            "\\u00ff\"}");
  EXPECT_EQ(SpelledOutEscapes(document.dump(-1, ' ', true), "nrt"),
            "{\"text\":\"A\\\"\\\\\\u0008\\u000c\\n\\r\\t\\u0001\\u007f\\u0080\\u00ff\"}");
}

}  // namespace
}  // namespace halvex
