/*
 * Unit tests for the updater's choice helpers: port index to device path and list entry,
 * radio-button index to line speed, firmware revision to caption text, and module path to window
 * title. Failures stream the index so the bad case is named.
 */
#include "ui/common/choices.h"

#include <gtest/gtest.h>

#include "ui/win32/choices.h"

namespace halvex {
namespace {

TEST(PortNameTest, NamesTheDeviceOfPortNumberIndexPlusOne) {
  const struct {
    int index;
    const char* name;
    const char* entry;
  } cases[] = {
      {0, "\\\\.\\COM1", "COM1"},
      {8, "\\\\.\\COM9", "COM9"},
      {9, "\\\\.\\COM10", "COM10"},
      {15, "\\\\.\\COM16", "COM16"},
  };
  // Indexes 9 and 15 check two-digit port numbers.
  for (const auto& c : cases) {
    EXPECT_EQ(PortName(c.index), c.name) << c.index;
    EXPECT_EQ(PortListEntry(c.index), c.entry) << c.index;
  }
}

TEST(LineSpeedForTest, MapsTheFourRadioButtonsAndNothingElse) {
  const struct {
    int index;
    uint32_t speed;
  } cases[] = {{0, 230400}, {1, 115200}, {2, 57600}, {3, 14400}, {-1, 0}, {4, 0}};
  // Indexes -1 and 4 lie outside the four buttons and must map to 0.
  for (const auto& c : cases) EXPECT_EQ(LineSpeedFor(c.index), c.speed) << c.index;
}

TEST(CaptionLineTest, ShowsTheRevisionAsSixHexDigits) {
  // The leading zero stays, so 0x00042019 prints as 042019.
  EXPECT_EQ(CaptionLine(0x00042019), "Firmware Updater - HalvexA- Version 042019");
  EXPECT_EQ(CaptionLine(0x00123abc), "Firmware Updater - HalvexA- Version 123abc");
}

TEST(TitleFromModulePathTest, KeepsTheFileNameWithoutExtension) {
  EXPECT_EQ(TitleFromModulePath("C:\\Tools\\HalvexUpdater.exe"), "HalvexUpdater");
  EXPECT_EQ(TitleFromModulePath("Z:/work/build/bin/HalvexUpdater.exe"), "HalvexUpdater");
  // The dot in the folder name must not be taken for an extension.
  EXPECT_EQ(TitleFromModulePath("C:\\my.tools\\updater"), "updater");
  EXPECT_EQ(TitleFromModulePath("HalvexUpdater"), "HalvexUpdater");
}

}  // namespace
}  // namespace halvex
