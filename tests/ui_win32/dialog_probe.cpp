// dialog_probe: reads the running updater dialog (another process) the way a
// user would see it, for the end-to-end test; the clicks themselves come from
// xdotool. One command per call, output as key=value lines:
//   dialog_probe wait TIMEOUT_MS            waits until the dialog is shown
//   dialog_probe state                      the dialog's texts, bars, buttons and choices
//   dialog_probe center ID                  screen point of control ID: "point=X Y"
//   dialog_probe box CAPTION TIMEOUT_MS     waits for a window owned by the
//                                           dialog with that caption: its text,
//                                           icon, the OK button's point, and for
//                                           a question the Yes and No buttons'
//                                           points and the default answer
//   dialog_probe send MESSAGE WPARAM        posts a message to the dialog (16 is
//                                           WM_CLOSE, 274 WM_SYSCOMMAND)
// Exits 1 when the window is not there (in time).
#include <windows.h>
// windows.h first: the other Windows headers build on it.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/win32/resource.h"

namespace halvex {
namespace {

constexpr DWORD kPollMs = 20;

HWND FindDialog() {
  HWND dialog = FindWindowA("#32770", "Solvaro Updater");
  return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Text(HWND window) {
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return Escaped(text);
}

void PrintCenter(const char* key, HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("%s=%ld %ld\n", key, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// The text of the checked radio button among first..last, or "none".
std::string Checked(HWND dialog, int first, int last) {
  for (int id = first; id <= last; ++id) {
    if (SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      return Text(GetDlgItem(dialog, id));
    }
  }
  return "none";
}

const char* Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) ? "enabled" : "disabled";
}

int PrintState(HWND dialog) {
  RECT rect{};
  GetWindowRect(dialog, &rect);
  std::printf("window=%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);
  std::printf("caption_line=%s\n", Text(GetDlgItem(dialog, IDC_CAPTION_LINE)).c_str());
  std::printf("status=%s\n", Text(GetDlgItem(dialog, IDC_STATUS_LINE)).c_str());
  std::printf("label1=%s\n", Text(GetDlgItem(dialog, IDC_SECTION1_LABEL)).c_str());
  std::printf("label0=%s\n", Text(GetDlgItem(dialog, IDC_SECTION0_LABEL)).c_str());
  std::printf("bar1=%d\n", static_cast<int>(SendDlgItemMessageA(dialog, IDC_SECTION1_PROGRESS,
                                                                PBM_GETPOS, 0, 0)));
  std::printf("bar0=%d\n", static_cast<int>(SendDlgItemMessageA(dialog, IDC_SECTION0_PROGRESS,
                                                                PBM_GETPOS, 0, 0)));
  std::printf("start=%s\n", Enabled(dialog, IDOK));
  std::printf("exit=%s\n", Enabled(dialog, IDCANCEL));
  std::printf("port=COM%d\n",
              static_cast<int>(SendDlgItemMessageA(dialog, IDC_PORT_LIST, CB_GETCURSEL, 0, 0)) + 1);
  std::printf("speed=%s\n", Checked(dialog, IDC_SPEED_230K, IDC_SPEED_14K4).c_str());
  std::printf("method=%s\n", Checked(dialog, IDC_METHOD_AUTO, IDC_METHOD_FORCE).c_str());
  return 0;
}

struct OwnedSearch {
  HWND owner;
  const char* caption;
  HWND found;
};

BOOL CALLBACK MatchOwned(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<OwnedSearch*>(param);
  char caption[256] = "";
  GetWindowTextA(window, caption, sizeof caption);
  if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) &&
      std::string(caption) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK NoteIcon(HWND child, LPARAM param) {
  if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) &&
      SendMessageA(child, STM_GETICON, 0, 0) != 0) {
    *reinterpret_cast<bool*>(param) = true;
  }
  return TRUE;
}

int PrintBox(HWND dialog, const char* caption, DWORD timeout_ms) {
  OwnedSearch search{dialog, caption, nullptr};
  for (DWORD waited = 0; !search.found; waited += kPollMs) {
    EnumWindows(MatchOwned, reinterpret_cast<LPARAM>(&search));
    if (search.found) break;
    if (waited >= timeout_ms) return 1;
    Sleep(kPollMs);
  }
  bool icon = false;
  EnumChildWindows(search.found, NoteIcon, reinterpret_cast<LPARAM>(&icon));
  // A message box shows its text in the static control 0xFFFF.
  HWND text = GetDlgItem(search.found, 0xFFFF);
  std::printf("text=%s\n", text ? Text(text).c_str() : "");
  std::printf("icon=%s\n", icon ? "yes" : "no");
  PrintCenter("ok", GetDlgItem(search.found, IDOK));
  HWND yes = GetDlgItem(search.found, IDYES);
  HWND no = GetDlgItem(search.found, IDNO);
  if (yes && no) {
    PrintCenter("yes", yes);
    PrintCenter("no", no);
    const bool no_default = (GetWindowLongA(no, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    std::printf("default=%s\n", no_default ? "no" : "yes");
  }
  return 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: dialog_probe wait MS | state | center ID | box CAPTION MS | send MSG WPARAM\n");
  return 2;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "wait" && argc == 3) {
    DWORD timeout_ms = std::strtoul(argv[2], nullptr, 10);
    for (DWORD waited = 0; !FindDialog(); waited += kPollMs) {
      if (waited >= timeout_ms) return 1;
      Sleep(kPollMs);
    }
    return 0;
  }
  HWND dialog = FindDialog();
  if (!dialog) {
    std::fprintf(stderr, "dialog_probe: no updater dialog\n");
    return 1;
  }
  if (command == "state" && argc == 2) return PrintState(dialog);
  if (command == "center" && argc == 3) {
    PrintCenter("point", GetDlgItem(dialog, std::atoi(argv[2])));
    return 0;
  }
  if (command == "box" && argc == 4) {
    return PrintBox(dialog, argv[2], std::strtoul(argv[3], nullptr, 10));
  }
  if (command == "send" && argc == 4) {
    PostMessageA(dialog, std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10), 0);
    return 0;
  }
  return Usage();
}

}  // namespace
}  // namespace halvex

int main(int argc, char** argv) {
  return halvex::Main(argc, argv);
}
