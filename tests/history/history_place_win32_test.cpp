// Where the history is kept on Windows: under %LOCALAPPDATA%.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "history/history_file.h"

namespace halvex {
namespace {

TEST(HistoryPlaceTest, IsUnderLocalAppData) {
  ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", L"C:\\users\\tech\\AppData\\Local"), 0);
  std::string why;
  EXPECT_EQ(
      DefaultHistoryFile(&why),
      std::filesystem::path(L"C:\\users\\tech\\AppData\\Local\\HalvexUpdater\\history.jsonl"));
  EXPECT_EQ(why, "");
}

}  // namespace
}  // namespace halvex
