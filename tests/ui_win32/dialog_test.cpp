// The updater dialog on a real (virtual) display. A scripted run stands in
// for the update on the worker; the test thread plays the user, sending the
// dialog what clicks would and reading back what the user would see.
#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_update.h"
#include "serial/virtual_clock.h"
#include "ui/win32/resource.h"
#include "ui/win32/updater_dlg.h"

namespace halvex {
namespace {

constexpr char kTitle[] = "HalvexUpdater";
constexpr char kCheckFile[] = "c:/solv_chkfile.txt";
// Where the dialog under test keeps its runs' records.
constexpr char kHistoryFile[] = "halvex-dialog-test-history.jsonl";
constexpr DWORD kWaitMs = 10000;
constexpr DWORD kPollMs = 5;

// What the scripted run does; each test sets it before it presses Start.
std::function<void(Host&)> g_script;
std::string g_port_name;
uint32_t g_line_speed = 0;
DWORD g_run_thread = 0;
std::atomic<int> g_runs{0};

RunOutcome ScriptedRun(Host& host, const char* port_name, uint32_t line_speed) {
  g_port_name = port_name;
  g_line_speed = line_speed;
  g_run_thread = GetCurrentThreadId();
  if (g_script) g_script(host);
  ++g_runs;
  return RunOutcome::kSuccess;
}

// Polls until `done` holds or the wait ends: a window answers in its own time.
bool WaitFor(const std::function<bool()>& done) {
  for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
    if (done()) return true;
    Sleep(kPollMs);
  }
  return done();
}

std::string WindowText(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ItemText(HWND dialog, int id) {
  return WindowText(GetDlgItem(dialog, id));
}

bool Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != 0;
}

int BarPosition(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, PBM_GETPOS, 0, 0));
}

// A visible window owned by `owner` with this caption (a message box, the About box).
HWND FindOwned(HWND owner, const std::string& caption) {
  struct Search {
    HWND owner;
    const std::string& caption;
    HWND found;
  } search{owner, caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetWindow(window, GW_OWNER) != s->owner || !IsWindowVisible(window)) return TRUE;
        if (WindowText(window) != s->caption) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// True when a message box shows an icon.
bool ShowsIcon(HWND box) {
  bool icon = false;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) &&
            SendMessageA(child, STM_GETICON, 0, 0) != 0) {
          *reinterpret_cast<bool*>(param) = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&icon));
  return icon;
}

struct SeenBox {
  std::string text;
  bool icon = false;
};

// Waits for the run's message box over `dialog`, notes it and presses OK.
SeenBox DismissBox(HWND dialog) {
  HWND box = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (box = FindOwned(dialog, kTitle)) != nullptr; }));
  if (!box) return {};
  SeenBox seen{ItemText(box, 0xFFFF), ShowsIcon(box)};
  SendMessageA(box, WM_COMMAND, IDOK, 0);
  return seen;
}

void Touch(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  ASSERT_NE(file, nullptr) << path;
  std::fclose(file);
}

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
  }

  void SetUp() override {
    DeleteFileA(kCheckFile);
    DeleteFileA(kHistoryFile);
    g_script = nullptr;
    g_runs = 0;
  }

  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) SendMessageA(hwnd_, WM_COMMAND, IDCANCEL, 0);
    if (ui_.joinable()) ui_.join();
    DeleteFileA(kCheckFile);
    DeleteFileA(kHistoryFile);
  }

  // Shows the dialog modally on its own thread, the application's thread.
  void Open() { Open(dialog_); }
  void Open(CUpdaterDlg& dialog) {
    ui_ = std::thread([this, &dialog] {
      ui_thread_ = GetCurrentThreadId();
      dialog.DoModal(nullptr);
    });
    // Shown once its start (WM_INITDIALOG) is done.
    ASSERT_TRUE(WaitFor([&] {
      hwnd_ = FindWindowA("#32770", "Solvaro Updater");
      return hwnd_ && IsWindowVisible(hwnd_);
    }));
  }

  void Click(int id) { SendDlgItemMessageA(hwnd_, id, BM_CLICK, 0, 0); }

  // Presses Start and waits until the run is over (Exit enabled again).
  void RunToEnd() {
    Click(IDOK);
    ASSERT_TRUE(WaitFor([&] { return g_runs > 0 && Enabled(hwnd_, IDCANCEL); }));
  }

  // As a build with the unit's firmware shows it: Start asks nothing.
  CUpdaterDlg dialog_{GetModuleHandleA(nullptr), &ScriptedRun, kTitle, ImageSet::kSupplied,
                      kHistoryFile};
  // As a build with test images shows it.
  CUpdaterDlg test_images_dialog_{GetModuleHandleA(nullptr), &ScriptedRun, kTitle,
                                  ImageSet::kStandIns};
  std::thread ui_;
  std::atomic<DWORD> ui_thread_{0};
  HWND hwnd_ = nullptr;
};

TEST_F(DialogTest, FirstStartShowsTheDefaults) {
  Open();
  EXPECT_EQ(WindowText(hwnd_), "Solvaro Updater");
  EXPECT_EQ(ItemText(hwnd_, IDC_CAPTION_LINE), "Firmware Updater - HalvexA- Version 042019");
  EXPECT_EQ(ItemText(hwnd_, IDC_STATUS_LINE), "Status:");

  HWND ports = GetDlgItem(hwnd_, IDC_PORT_LIST);
  ASSERT_EQ(SendMessageA(ports, CB_GETCOUNT, 0, 0), 16);
  for (int i = 0; i < 16; ++i) {
    char entry[16] = "";
    SendMessageA(ports, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
    EXPECT_EQ(std::string(entry), "COM" + std::to_string(i + 1));
  }
  EXPECT_EQ(SendMessageA(ports, CB_GETCURSEL, 0, 0), 0);

  const struct {
    int id;
    UINT checked;
  } radios[] = {{IDC_SPEED_230K, BST_UNCHECKED}, {IDC_SPEED_115K, BST_CHECKED},
                {IDC_SPEED_57K6, BST_UNCHECKED}, {IDC_SPEED_14K4, BST_UNCHECKED},
                {IDC_METHOD_AUTO, BST_CHECKED},  {IDC_METHOD_FORCE, BST_UNCHECKED}};
  for (const auto& radio : radios) EXPECT_EQ(IsDlgButtonChecked(hwnd_, radio.id), radio.checked);

  for (int bar : {IDC_SECTION1_PROGRESS, IDC_SECTION0_PROGRESS}) {
    EXPECT_EQ(BarPosition(hwnd_, bar), 0);
    EXPECT_EQ(SendDlgItemMessageA(hwnd_, bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendDlgItemMessageA(hwnd_, bar, PBM_GETRANGE, FALSE, 0), 100);
  }
  EXPECT_TRUE(Enabled(hwnd_, IDOK));
  EXPECT_TRUE(Enabled(hwnd_, IDCANCEL));

  // The About item comes last, after a separator.
  HMENU system_menu = GetSystemMenu(hwnd_, FALSE);
  int count = GetMenuItemCount(system_menu);
  ASSERT_GE(count, 2);
  EXPECT_EQ(GetMenuItemID(system_menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
  char about[64] = "";
  GetMenuStringA(system_menu, count - 1, about, sizeof about, MF_BYPOSITION);
  EXPECT_STREQ(about, "&About Solvaro Updater...");
  EXPECT_TRUE(GetMenuState(system_menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);

  // The application icon: both window icons and the drag icon.
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd_, WM_GETICON, ICON_BIG, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd_, WM_GETICON, ICON_SMALL, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd_, WM_QUERYDRAGICON, 0, 0)), icon);
}

TEST_F(DialogTest, StartRunsTheChoicesOnAWorkerAndLocksTheDialogUntilItEnds) {
  Open();
  SendDlgItemMessageA(hwnd_, IDC_PORT_LIST, CB_SETCURSEL, 9, 0);
  Click(IDC_SPEED_14K4);
  Click(IDC_METHOD_FORCE);
  // Read at dialog start only: a check file that appears later does not count.
  Touch(kCheckFile);

  std::atomic<bool> in_run{false}, release{false};
  int method = -1;
  g_script = [&](Host& host) {
    method = host.UpdateMethod();
    in_run = true;
    WaitFor([&] { return release.load(); });
    host.Status("Status: Connected\n", 1);  // no log file: the status line still shows it
  };
  Click(IDOK);
  ASSERT_TRUE(WaitFor([&] { return in_run.load(); }));

  EXPECT_FALSE(Enabled(hwnd_, IDOK));
  EXPECT_FALSE(Enabled(hwnd_, IDCANCEL));
  EXPECT_TRUE(GetMenuState(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
  // Neither the close box, nor Esc, nor Enter does anything while the run lasts.
  SendMessageA(hwnd_, WM_CLOSE, 0, 0);
  SendMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  SendMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd_));

  release = true;
  ASSERT_TRUE(WaitFor([&] { return Enabled(hwnd_, IDCANCEL); }));
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(g_port_name, "\\\\.\\COM10");
  EXPECT_EQ(g_line_speed, 14400u);
  EXPECT_EQ(method, kMethodForce);
  EXPECT_NE(g_run_thread, ui_thread_.load());
  EXPECT_EQ(ItemText(hwnd_, IDC_STATUS_LINE), "Status: Connected");
  EXPECT_FALSE(Enabled(hwnd_, IDOK));
  // Its record, kept before Exit came back: the choices and how the run ended.
  const nlohmann::json record = nlohmann::json::parse(FileText(kHistoryFile));
  EXPECT_EQ(record["program"], "HalvexUpdater");
  EXPECT_EQ(record["port"], "\\\\.\\COM10");
  EXPECT_EQ(record["speed"], 14400);
  EXPECT_EQ(record["method"], "force");
  EXPECT_EQ(record["status"], "Status: Connected");
  EXPECT_EQ(record["outcome"], "success");
  EXPECT_TRUE(record["log"].is_null());  // the scripted run made none
  EXPECT_FALSE(GetMenuState(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
}

// Any program on the desktop can send the dialog its private messages, with
// any parameters: they carry nothing the dialog reads, and only the worker's
// own requests act.
TEST_F(DialogTest, ForgedPrivateMessagesDoNothing) {
  Open();
  std::atomic<bool> in_run{false}, release{false};
  g_script = [&](Host& host) {
    host.SetStatusLine("Status: Connected\n");
    in_run = true;
    WaitFor([&] { return release.load(); });
  };
  Click(IDOK);
  ASSERT_TRUE(WaitFor([&] { return in_run.load(); }));
  for (UINT message = WM_APP; message <= WM_APP + 8; ++message) {
    for (LPARAM lparam : {LPARAM{0}, LPARAM{0x10}, static_cast<LPARAM>(0xDEADBEEF)}) {
      SendMessageA(hwnd_, message, 1, lparam);
    }
  }
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_EQ(ItemText(hwnd_, IDC_STATUS_LINE), "Status: Connected");
  EXPECT_FALSE(Enabled(hwnd_, IDCANCEL)) << "a forged message ended the run for the dialog";
  release = true;
  ASSERT_TRUE(WaitFor([&] { return Enabled(hwnd_, IDCANCEL); }));
}

TEST_F(DialogTest, EachHostOperationIsDoneOnTheDialogBeforeTheRunGoesOn) {
  Open();
  constexpr char kLog[] = "dialog_test.log";
  std::vector<std::string> seen;  // what the dialog showed right after each operation
  std::atomic<bool> box_returned{false};
  g_script = [&](Host& host) {
    host.SetLogFile(std::fopen(kLog, "wb"));
    host.Status("Status: Connected\n", 1);
    seen.push_back(ItemText(hwnd_, IDC_STATUS_LINE));
    host.Status("Status: 100% of 50% sent\n", 0);
    seen.push_back(ItemText(hwnd_, IDC_STATUS_LINE));
    host.SetStatusLine("Section 1: block 12");
    seen.push_back(ItemText(hwnd_, IDC_STATUS_LINE));
    host.SetProgressLabel(kSection1, "Section 1 Download Progress - 45%");
    seen.push_back(ItemText(hwnd_, IDC_SECTION1_LABEL));
    host.SetProgressPosition(kSection1, 45);
    seen.push_back(std::to_string(BarPosition(hwnd_, IDC_SECTION1_PROGRESS)));
    host.SetProgressLabel(kSection0, "Section 0 Download Progress - 100%");
    seen.push_back(ItemText(hwnd_, IDC_SECTION0_LABEL));
    host.SetProgressPosition(kSection0, 100);
    seen.push_back(std::to_string(BarPosition(hwnd_, IDC_SECTION0_PROGRESS)));
    host.ShowMessageBox("Update successfully complete!", BoxStyle::kPlain);
    box_returned = true;
  };
  Click(IDOK);

  SeenBox box = DismissBox(hwnd_);
  EXPECT_EQ(box.text, "Update successfully complete!");
  EXPECT_FALSE(box.icon);
  ASSERT_TRUE(WaitFor([&] { return Enabled(hwnd_, IDCANCEL); }));
  EXPECT_TRUE(box_returned);

  EXPECT_EQ(seen,
            (std::vector<std::string>{"Status: Connected", "Status: Connected",
                                      "Section 1: block 12", "Section 1 Download Progress - 45%",
                                      "45", "Section 0 Download Progress - 100%", "100"}));
  // Every status text in the log, verbatim; the worker has closed it.
  EXPECT_EQ(dialog_.LogFile(), nullptr);
  EXPECT_EQ(FileText(kLog), "Status: Connected\nStatus: 100% of 50% sent\n");
  DeleteFileA(kLog);
}

// The keyboard focus of the dialog's thread.
HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

TEST_F(DialogTest, ALogoffIsRefusedWhileTheRunLastsAndExitHasTheFocusAfter) {
  Open();
  std::atomic<bool> in_run{false}, release{false};
  g_script = [&](Host&) {
    in_run = true;
    WaitFor([&] { return release.load(); });
  };
  Click(IDOK);
  ASSERT_TRUE(WaitFor([&] { return in_run.load(); }));
  EXPECT_EQ(SendMessageA(hwnd_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
  EXPECT_EQ(SendMessageA(hwnd_, WM_QUERYENDSESSION, 0, 0), FALSE);

  release = true;
  ASSERT_TRUE(WaitFor([&] { return Enabled(hwnd_, IDCANCEL); }));
  EXPECT_EQ(SendMessageA(hwnd_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  // Start stays disabled without the check file: the focus is on Exit.
  EXPECT_FALSE(Enabled(hwnd_, IDOK));
  EXPECT_TRUE(WaitFor([&] { return FocusOf(ui_thread_) == GetDlgItem(hwnd_, IDCANCEL); }));
}

// A port that cannot be opened, in a real run in virtual time: its reason is
// back on the status line when the box says the unit did not answer.
TEST_F(DialogTest, APortThatCannotBeOpenedKeepsItsReasonOnTheStatusLine) {
  Open();
  g_script = [&](Host& host) {
    VirtualClock clock;
    RunUpdate(host, "\\\\.\\COM99", 115200, {clock, PlatformDevices()});
  };
  Click(IDOK);
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = FindOwned(hwnd_, kTitle)) != nullptr; }));
  std::string status_at_box = ItemText(hwnd_, IDC_STATUS_LINE);
  std::string box_text = ItemText(box, 0xFFFF);
  SendMessageA(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return Enabled(hwnd_, IDCANCEL); }));

  EXPECT_EQ(box_text.rfind("Failed to connect to Solvaro Video Processor.", 0), 0u) << box_text;
  EXPECT_EQ(status_at_box.rfind("Status: Cannot open \\\\.\\COM99: ", 0), 0u) << status_at_box;
  EXPECT_EQ(ItemText(hwnd_, IDC_STATUS_LINE), status_at_box);
  // The log keeps the run's own order: the reason, then the connection's line.
  std::string log = FileText("solvaro_update.log");
  EXPECT_EQ(log.rfind("Status: Cannot open ", 0), 0u) << log;
  EXPECT_NE(log.find("Status: Connect to Solvaro Video Processor..."), std::string::npos) << log;
  DeleteFileA("solvaro_update.log");
}

TEST_F(DialogTest, WithTheCheckFileStartComesBackAfterEveryRun) {
  Touch(kCheckFile);
  Open();
  const struct {
    BoxStyle style;
    const char* text;
    bool icon;
  } runs[] = {
      {BoxStyle::kError, "Checksum error! Please lower the communication speed and try again.",
       true},
      {BoxStyle::kPlain, "Update successfully complete!", false},
  };
  for (const auto& run : runs) {
    g_script = [&](Host& host) { host.ShowMessageBox(run.text, run.style); };
    int runs_before = g_runs;
    Click(IDOK);
    SeenBox box = DismissBox(hwnd_);
    EXPECT_EQ(box.text, run.text);
    EXPECT_EQ(box.icon, run.icon);
    ASSERT_TRUE(WaitFor([&] { return g_runs > runs_before && Enabled(hwnd_, IDCANCEL); }));
    EXPECT_TRUE(Enabled(hwnd_, IDOK));
  }
  EXPECT_EQ(g_runs, 2);
}

TEST_F(DialogTest, TheAboutBoxComesFromTheSystemMenuAndLeavesTheDialogAsItWas) {
  Open();
  // The system keeps the command's low four bits for itself.
  PostMessageA(hwnd_, WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3, 0);
  HWND about = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (about = FindOwned(hwnd_, "About Solvaro Updater")); }));
  EXPECT_NE(FindWindowExA(about, nullptr, "Static", "Halvex Updater Version 1.0"), nullptr);
  EXPECT_EQ(ItemText(about, IDC_ABOUT_IMAGES), "Images: the unit's firmware");
  HWND ok = GetDlgItem(about, IDOK);
  EXPECT_EQ(WindowText(ok), "OK");
  EXPECT_EQ(GetWindowLongA(ok, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);

  SendMessageA(about, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(about); }));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_TRUE(Enabled(hwnd_, IDOK));
  EXPECT_EQ(ItemText(hwnd_, IDC_STATUS_LINE), "Status:");
}

// A build with test images asks on Start whether the port serves a simulated
// unit; No leaves the dialog as it was and runs nothing, Yes runs the update.
TEST_F(DialogTest, TestImagesAskBeforeTheRunAndNoLeavesAllAsItWas) {
  Open(test_images_dialog_);
  // Posted: the question holds the dialog's thread until it is answered.
  const auto press_start = [&] { PostMessageA(GetDlgItem(hwnd_, IDOK), BM_CLICK, 0, 0); };
  const auto question = [&] {
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (box = FindOwned(hwnd_, kTitle)) != nullptr; }));
    return box;
  };

  press_start();
  HWND box = question();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ItemText(box, 0xFFFF),
            "This build carries test images, not the unit's firmware: a real HalvexA written with "
            "them does not start again.\n\nGo on only if the port serves a simulated unit. Write "
            "the test images now?");
  EXPECT_TRUE(ShowsIcon(box));
  ASSERT_NE(GetDlgItem(box, IDYES), nullptr);
  ASSERT_NE(GetDlgItem(box, IDNO), nullptr);
  EXPECT_EQ(GetWindowLongA(GetDlgItem(box, IDNO), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  SendMessageA(box, WM_COMMAND, IDNO, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  SendMessageA(hwnd_, WM_NULL, 0, 0);  // Start's handling is over
  // A run would have disabled Start for good: there is no check file.
  EXPECT_EQ(g_runs, 0);
  EXPECT_TRUE(Enabled(hwnd_, IDOK));
  EXPECT_TRUE(Enabled(hwnd_, IDCANCEL));
  EXPECT_EQ(ItemText(hwnd_, IDC_STATUS_LINE), "Status:");

  press_start();
  box = question();
  ASSERT_NE(box, nullptr);
  SendMessageA(box, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(WaitFor([&] { return g_runs == 1 && Enabled(hwnd_, IDCANCEL); }));

  PostMessageA(hwnd_, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  HWND about = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (about = FindOwned(hwnd_, "About Solvaro Updater")); }));
  EXPECT_EQ(ItemText(about, IDC_ABOUT_IMAGES), "Images: test images, not firmware");
  SendMessageA(about, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(about); }));
}

}  // namespace
}  // namespace halvex
