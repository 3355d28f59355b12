// The console's --json lines: whatever bytes a unit sends come out as the
// console has always written them, and nothing in them can end a run.
#include "ui/console/json.h"

#include <gtest/gtest.h>

#include <string>

namespace halvex::console {
namespace {

TEST(JsonTest, EveryByteComesOutAsTheConsoleHasAlwaysWrittenIt) {
  struct Case {
    std::string bytes;
    std::string written;
  };
  const Case cases[] = {
      {"Status: 100% / done", R"("Status: 100% / done")"},
      {"\"rd:\\\"", R"("\"rd:\\\"")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1b\x1f", 6), R"("\u0000\u0001\u0008\u000c\u001b\u001f")"},
      {"\x7f\x80\xe9\xff", R"("\u007f\u0080\u00e9\u00ff")"},
      // UTF-8 from a unit is two bytes like any others.
      {"\xc3\xa9", R"("\u00c3\u00a9")"},
  };
  for (const Case& c : cases) {
    Json event = JsonEvent("status");
    event["text"] = JsonText(c.bytes);
    event["show"] = 1;
    EXPECT_EQ(JsonLine(event), R"({"event":"status","text":)" + c.written +
                                   R"(,"show":1})"
                                   "\n");
  }
}

TEST(JsonTest, TextThatIsNotUtf8NeverThrows) {
  Json event = JsonEvent("notice");
  event["text"] = std::string("\xff\xfe");
  std::string line;
  EXPECT_NO_THROW(line = JsonLine(event));
  EXPECT_TRUE(line.starts_with(R"({"event":"notice","text":")")) << line;
}

}  // namespace
}  // namespace halvex::console
