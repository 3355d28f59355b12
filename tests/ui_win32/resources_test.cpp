// The compiled resources as the program carries them: each dialog template
// read back control by control, the About text and the version block.
#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ui/win32/resource.h"

namespace halvex {
namespace {

// A position and size in dialog units, as the template stores them; the defaulted == lets tests
// compare whole rectangles.
struct Rect {
  int x, y, cx, cy;
  bool operator==(const Rect&) const = default;
};

// One control, reduced to what the tests compare: kind is the wording from Kind, and text is the
// caption, or "#n" when the template gives an ordinal.
struct Item {
  int id;
  std::string kind;
  std::string text;
  Rect rect;
  bool operator==(const Item&) const = default;
};

// Lets gtest print a failing Item on one readable line, e.g. 1 default push button "Start" 239,67
// 50x14, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << item.id << " " << item.kind << " \"" << item.text << "\" " << item.rect.x << ","
             << item.rect.y << " " << item.rect.cx << "x" << item.rect.cy;
}

// The header fields of a template plus its controls in template order; point_size and font stay 0
// and "" unless the style carries DS_SETFONT.
struct Dialog {
  DWORD style = 0;
  std::string caption;
  int point_size = 0;
  std::string font;
  Rect rect{};
  std::vector<Item> items;
};

// Reads a classic dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs).
class TemplateReader {
 public:
  // base_ is kept so alignment is measured from the template's start, not from the absolute
  // address. No bounds are checked, so data must point at a complete template.
  explicit TemplateReader(const uint8_t* data) : base_(data), at_(data) {}

  // Template fields need not be aligned for T, so the value is copied out with memcpy rather than
  // read through a cast pointer; the cursor then moves past it.
  template <typename T>
  T Take() {
    T value;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  // A string or an ordinal ("#128"); "" for none.
  std::string TakeNameOrOrdinal() {
    // A first word of 0xFFFF means an ordinal word follows (FFFF 0080 gives "#128"). Otherwise
    // that word is the first UTF-16 unit of a zero-terminated string, and a lone 0 gives "". Each
    // unit is narrowed to char, so only ASCII text survives intact.
    uint16_t first = Take<uint16_t>();
    if (first == 0xFFFF) return "#" + std::to_string(Take<uint16_t>());
    std::string text;
    for (uint16_t c = first; c != 0; c = Take<uint16_t>()) text += static_cast<char>(c);
    return text;
  }

  // Each DLGITEMTEMPLATE starts on a DWORD boundary counted from the template's start; the padding
  // bytes are stepped over.
  void AlignToDword() {
    while ((at_ - base_) % 4 != 0) ++at_;
  }
  void Skip(size_t n) { at_ += n; }

 private:
  const uint8_t* base_;
  const uint8_t* at_;
};

// The resource compiler writes a standard class as its atom or its name.
std::string ClassName(std::string name) {
  // The compiler writes a predefined class as an ordinal (0x0080 for a button) and other classes
  // by name. Upper-casing names makes the comparisons below case-blind, e.g. "msctls_progress32"
  // becomes "MSCTLS_PROGRESS32".
  if (name == "#128") return "BUTTON";
  if (name == "#130") return "STATIC";
  if (name == "#133") return "COMBOBOX";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Any style or class not listed falls through to "CLASS style N", so an unexpected control shows
// its raw style in the failure message.
std::string Kind(const std::string& window_class, DWORD style) {
  if (window_class == "BUTTON") {
    // BS_TYPEMASK keeps only the button-type bits; a button of any other type falls out of the
    // switch to the generic text.
    switch (style & BS_TYPEMASK) {
      case BS_DEFPUSHBUTTON:
        return "default push button";
      case BS_PUSHBUTTON:
        return "push button";
      case BS_GROUPBOX:
        return "group box";
      case BS_AUTORADIOBUTTON:
        // WS_GROUP marks where a new radio group begins, so the tests can see each group's first
        // button.
        return style & WS_GROUP ? "radio button, first of its group" : "radio button";
    }
  }
  if (window_class == "STATIC") return (style & SS_TYPEMASK) == SS_ICON ? "icon" : "static text";
  // CBS_DROPDOWNLIST shares a bit with CBS_DROPDOWN, so both of its bits must be set to tell the
  // two apart.
  if (window_class == "COMBOBOX" && (style & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST &&
      (style & WS_VSCROLL)) {
    return "drop-down list with vertical scroll bar";
  }
  if (window_class == "MSCTLS_PROGRESS32") return "progress bar";
  return window_class + " style " + std::to_string(style);
}

// Finds the dialog by id among the running executable's own resources and parses it. If it is
// missing, the failure is recorded and an empty Dialog comes back, so the test's comparisons fail
// instead of crashing.
Dialog LoadDialog(int id) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
  EXPECT_NE(found, nullptr) << "dialog " << id;
  if (!found) return {};
  // The resource stays mapped as long as the module is loaded, so the pointer from LockResource
  // needs no release.
  TemplateReader reader(static_cast<const uint8_t*>(LockResource(LoadResource(module, found))));
  Dialog dialog;
  dialog.style = reader.Take<DWORD>();
  reader.Take<DWORD>();  // extended style
  // The number of item templates that follow; the loop below reads exactly this many.
  int count = reader.Take<uint16_t>();
  dialog.rect.x = reader.Take<int16_t>();
  dialog.rect.y = reader.Take<int16_t>();
  dialog.rect.cx = reader.Take<int16_t>();
  dialog.rect.cy = reader.Take<int16_t>();
  reader.TakeNameOrOrdinal();  // menu
  reader.TakeNameOrOrdinal();  // window class
  dialog.caption = reader.TakeNameOrOrdinal();
  // The point size and face name exist only under DS_SETFONT; reading them otherwise would shift
  // every item that follows.
  if (dialog.style & DS_SETFONT) {
    dialog.point_size = reader.Take<uint16_t>();
    dialog.font = reader.TakeNameOrOrdinal();
  }
  for (int i = 0; i < count; ++i) {
    reader.AlignToDword();
    DWORD style = reader.Take<DWORD>();
    reader.Take<DWORD>();  // extended style
    Rect rect;
    rect.x = reader.Take<int16_t>();
    rect.y = reader.Take<int16_t>();
    rect.cx = reader.Take<int16_t>();
    rect.cy = reader.Take<int16_t>();
    // Taken as int16_t, so an id stored as 0xFFFF reads as -1, matching the expected lists.
    int item_id = reader.Take<int16_t>();
    std::string window_class = ClassName(reader.TakeNameOrOrdinal());
    std::string text = reader.TakeNameOrOrdinal();
    // The creation data is a byte count followed by that many bytes, and is skipped whole.
    reader.Skip(reader.Take<uint16_t>());  // creation data
    dialog.items.push_back({item_id, Kind(window_class, style), text, rect});
  }
  return dialog;
}

// The frame bits that both dialogs must carry.
constexpr DWORD kFrameStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Caption, size in dialog units and font, in one line.
std::string Header(const Dialog& dialog) {
  return "\"" + dialog.caption + "\" " + std::to_string(dialog.rect.cx) + "x" +
         std::to_string(dialog.rect.cy) + " \"" + dialog.font + "\" " +
         std::to_string(dialog.point_size);
}

// Compares the whole list in template order, so adding, removing or reordering a control (and with
// it the tab order) fails this test.
TEST(ResourcesTest, UpdaterDialogHoldsEveryControlInOrder) {
  Dialog dialog = LoadDialog(IDD_UPDATER_DIALOG);
  EXPECT_EQ(Header(dialog), "\"Solvaro Updater\" 326x282 \"MS Sans Serif\" 8");
  // Masking with both box bits checks that minimize is present and maximize absent.
  EXPECT_EQ(dialog.style & (kFrameStyle | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            kFrameStyle | WS_MINIMIZEBOX);

  const std::vector<Item> expected = {
      {1, "default push button", "Start", {239, 67, 50, 14}},
      {2, "push button", "Exit", {239, 86, 50, 14}},
      {1016, "static text", "Firmware Updater for Halvex F", {28, 18, 267, 11}},
      {-1, "group box", "Baud Rate", {89, 38, 68, 90}},
      {-1, "group box", "Update Method", {161, 38, 56, 90}},
      {1004, "radio button, first of its group", "230K (fast)", {99, 54, 46, 10}},
      {1005, "radio button", "115K", {99, 68, 36, 10}},
      {1006, "radio button", "57.6K", {99, 83, 36, 10}},
      {1007, "radio button", "14.4K (slow)", {99, 99, 54, 10}},
      {1012, "radio button, first of its group", "Auto", {173, 55, 31, 10}},
      {1013, "radio button", "Force", {173, 70, 34, 10}},
      {1015, "static text", "Status:", {21, 175, 280, 8}},
      {1018, "static text", "Section 1 Download Progress", {21, 190, 152, 8}},
      {1014, "progress bar", "", {21, 200, 283, 14}},
      {1019, "static text", "Section 0 Download Progress", {21, 225, 156, 8}},
      {1017, "progress bar", "", {21, 235, 283, 14}},
      {-1, "static text", "COM Port", {19, 38, 48, 8}},
      {1021, "drop-down list with vertical scroll bar", "", {19, 50, 61, 86}},
  };
  EXPECT_EQ(dialog.items, expected);
}

TEST(ResourcesTest, AboutBoxShowsIconVersionLineOkAndTheImagesLine) {
  Dialog dialog = LoadDialog(IDD_ABOUTBOX);
  EXPECT_EQ(Header(dialog), "\"About Solvaro Updater\" 235x55 \"MS Sans Serif\" 8");
  EXPECT_EQ(dialog.style & kFrameStyle, kFrameStyle);
  // An ASSERT, so the indexing below never runs past a shorter list.
  ASSERT_EQ(dialog.items.size(), 4u);
  EXPECT_EQ(dialog.items[0].kind, "icon");
  // For an icon control the text is the ordinal of the icon resource, not a caption.
  EXPECT_EQ(dialog.items[0].text, "#128");
  EXPECT_EQ(dialog.items[0].rect.x, 11);
  EXPECT_EQ(dialog.items[0].rect.y, 17);
  EXPECT_EQ(dialog.items[1],
            (Item{-1, "static text", "Halvex Updater Version 1.0", {40, 10, 119, 8}}));
  EXPECT_EQ(dialog.items[2], (Item{1, "default push button", "OK", {178, 7, 50, 14}}));
  // Filled in when the box opens, with the images the build carries.
  EXPECT_EQ(dialog.items[3], (Item{IDC_ABOUT_IMAGES, "static text", "", {40, 24, 135, 8}}));
}

TEST(ResourcesTest, AboutMenuTextAndVersionBlock) {
  char about[64] = "";
  // LoadStringA truncates to the buffer; if the string is missing, the buffer stays "".
  LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, about, sizeof about);
  EXPECT_STREQ(about, "&About Solvaro Updater...");

  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  DWORD size = GetFileVersionInfoSizeA(path, nullptr);
  // A size of 0 means no version resource; the ASSERT stops before a zero-sized block is queried.
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root path "\\" yields the fixed VS_FIXEDFILEINFO part of the block.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length));
  // MS holds major << 16 | minor and LS holds build << 16 | revision, so these two values give
  // 1.0.0.1.
  EXPECT_EQ(info->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(info->dwFileVersionLS, 0x00000001u);  // .0.1
  EXPECT_EQ(info->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(info->dwProductVersionLS, 0x00000001u);

  // What Explorer's Details tab shows.
  auto text = [&](const char* name) {
    char* value = nullptr;
    UINT chars = 0;
    // Looks in the string table keyed 040904b0, which must match the key used by the resource
    // script.
    std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      // A missing key becomes "(none)", so the failure names the absence instead of building a
      // string from a null pointer.
      return std::string("(none)");
    }
    return std::string(value);
  };
  EXPECT_EQ(text("ProductName"), "Halvex Updater");
  EXPECT_EQ(text("FileDescription"),
            "Halvex Updater: firmware updater for the HalvexA video processor");
  EXPECT_EQ(text("FileVersion"), "1.0.0.1");
  EXPECT_EQ(text("ProductVersion"), "1.0.0.1");
  EXPECT_EQ(text("CompanyName"), "Solvaro");
  EXPECT_EQ(text("LegalCopyright"), "Copyright (C) 2019-2026 Solvaro. All rights reserved.");
}

// The manifest as Windows applies it when the program starts: the controls of
// Common Controls 6 (visual styles) and per-monitor DPI awareness.
TEST(ResourcesTest, ManifestBringsCommonControls6AndPerMonitorDpiAwareness) {
  // The comctl32 the program's own calls go to.
  HMODULE comctl32 = nullptr;
  // FROM_ADDRESS finds the module that holds the imported InitCommonControlsEx, the one the
  // manifest bound. UNCHANGED_REFCOUNT means the handle needs no FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&InitCommonControlsEx), &comctl32));
  // Version 6 lives in the side-by-side store (Wine's reports 5.81 all the
  // same): its path says which one was bound, and that it is not a copy
  // beside the program.
  char path[MAX_PATH] = "";
  GetModuleFileNameA(comctl32, path, sizeof path);
  std::string lower = path;
  // Lowercased because the case of path components varies.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("\\winsxs\\"), std::string::npos) << path;
  EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos)
      << path;

  // Windows 10 1703 on takes version 2 of per-monitor awareness, Wine version 1.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace halvex
