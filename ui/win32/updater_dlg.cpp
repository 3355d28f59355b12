#include "ui/win32/updater_dlg.h"

#include <commctrl.h>

#include "engine/messages.h"
#include "images/images.h"
#include "ui/common/choices.h"
#include "ui/common/run_record.h"
#include "ui/win32/about_dlg.h"
#include "ui/win32/choices.h"
#include "ui/win32/resource.h"

namespace halvex {
namespace {

// The program's name in its service records.
constexpr char kProgram[] = "HalvexUpdater";

// The worker queues each host operation in the dialog and sends this private
// message (SendMessage), so it waits until the dialog's thread has done it.
// The message carries nothing: any program on the desktop can send it, and
// then finds the queue empty.
constexpr UINT kMsgHostRequests = WM_APP + 1;

// Its presence is all that counts; it is never read.
constexpr char kCheckFile[] = "c:/solv_chkfile.txt";

constexpr int kProgressMax = 100;

int LabelId(Section section) {
  return section == kSection1 ? IDC_SECTION1_LABEL : IDC_SECTION0_LABEL;
}

int BarId(Section section) {
  return section == kSection1 ? IDC_SECTION1_PROGRESS : IDC_SECTION0_PROGRESS;
}

// The index of the checked button among first..last, or -1 when none is.
int CheckedIndex(HWND dialog, int first, int last) {
  for (int id = first; id <= last; ++id) {
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) return id - first;
  }
  return -1;
}

void SetItemText(HWND dialog, int id, std::string_view text) {
  SetDlgItemTextA(dialog, id, std::string(text).c_str());
}

// The status line is drawn on one line, with an ellipsis where it is too
// long (the whole line is in the log): the text's own line end would show as
// a mark there.
void SetStatusText(HWND dialog, std::string_view text) {
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  SetItemText(dialog, IDC_STATUS_LINE, text);
}

// What Windows shows the user who logs off or shuts down during a run.
constexpr wchar_t kShutdownBlockReason[] =
    L"A firmware update is running. Stopping it now can leave the unit without firmware.";

// BeginPaint/EndPaint for one WM_PAINT.
class PaintGuard {
 public:
  explicit PaintGuard(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &paint_)) {}
  ~PaintGuard() { EndPaint(hwnd_, &paint_); }
  PaintGuard(const PaintGuard&) = delete;
  PaintGuard& operator=(const PaintGuard&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

}  // namespace

CUpdaterDlg::CUpdaterDlg(HINSTANCE instance, RunFunction run, std::string title, ImageSet images,
                         std::filesystem::path history_file)
    : instance_(instance),
      title_(std::move(title)),
      images_(images),
      icon_(LoadIconA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME))),
      history_file_(std::move(history_file)),
      // Start and Exit come back once the run has ended, its log is closed
      // and its record kept.
      controller_(*this, std::move(run), [this](RunOutcome outcome) {
        KeepDialogRecord(
            history_file_,
            {kProgram, "update", PortName(port_index_), LineSpeedFor(speed_index_), UpdateMethod()},
            *this, controller_.times(), outcome);
        Request({HostRequest::kRunEnded, kSection0, "", 0, BoxStyle::kPlain});
      }) {}

INT_PTR CUpdaterDlg::DoModal(HWND parent) {
  return DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_UPDATER_DIALOG), parent, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

void CUpdaterDlg::SetStatusLine(std::string_view text) {
  Request({HostRequest::kStatusLine, kSection0, std::string(text), 0, BoxStyle::kPlain});
}

void CUpdaterDlg::SetProgressLabel(Section section, std::string_view text) {
  Request({HostRequest::kProgressLabel, section, std::string(text), 0, BoxStyle::kPlain});
}

void CUpdaterDlg::SetProgressPosition(Section section, int position) {
  Request({HostRequest::kProgressPosition, section, "", position, BoxStyle::kPlain});
}

void CUpdaterDlg::PortUnavailable(std::string_view line) {
  port_failure_line_ = line;
}

void CUpdaterDlg::ShowMessageBox(std::string_view text, BoxStyle style) {
  // Why the port did not open, under the box that says only that the unit
  // did not answer.
  if (!port_failure_line_.empty()) SetStatusLine(port_failure_line_);
  Request({HostRequest::kMessageBox, kSection0, std::string(text), 0, style});
}

void CUpdaterDlg::Request(HostRequest request) {
  {
    std::lock_guard<std::mutex> lock(requests_mutex_);
    requests_.push_back(std::move(request));
  }
  SendMessageA(hwnd_, kMsgHostRequests, 0, 0);
}

void CUpdaterDlg::PerformRequests() {
  for (;;) {
    HostRequest request;
    {
      std::lock_guard<std::mutex> lock(requests_mutex_);
      if (requests_.empty()) return;
      request = std::move(requests_.front());
      requests_.pop_front();
    }
    switch (request.kind) {
      case HostRequest::kStatusLine:
        SetStatusText(hwnd_, request.text);
        break;
      case HostRequest::kProgressLabel:
        SetItemText(hwnd_, LabelId(request.section), request.text);
        break;
      case HostRequest::kProgressPosition:
        SendDlgItemMessageA(hwnd_, BarId(request.section), PBM_SETPOS,
                            static_cast<WPARAM>(request.position), 0);
        break;
      case HostRequest::kMessageBox:
        MessageBoxA(hwnd_, request.text.c_str(), title_.c_str(),
                    request.style == BoxStyle::kError ? MB_ICONERROR | MB_OK : MB_OK);
        break;
      case HostRequest::kRunEnded:
        SetRunning(false, repeat_allowed_);
        // Not on the Start button, which may stay disabled.
        SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hwnd_, IDCANCEL)),
                     TRUE);
        break;
    }
  }
}

INT_PTR CALLBACK CUpdaterDlg::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CUpdaterDlg*>(lparam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
    dialog->hwnd_ = hwnd;
    return dialog->OnInitDialog();
  }
  auto* dialog = reinterpret_cast<CUpdaterDlg*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  return dialog ? dialog->HandleMessage(message, wparam, lparam) : FALSE;
}

INT_PTR CUpdaterDlg::HandleMessage(UINT message, WPARAM wparam, [[maybe_unused]] LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) != BN_CLICKED) return FALSE;
      if (LOWORD(wparam) == IDOK) OnStart();
      if (LOWORD(wparam) == IDCANCEL) OnCancel();
      return LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL;
    case WM_SYSCOMMAND:
      return OnSysCommand(wparam);
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(icon_);
    case WM_QUERYENDSESSION:
      return OnQueryEndSession();
    case kMsgHostRequests:
      PerformRequests();
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CUpdaterDlg::OnInitDialog() {
  // 1. What the template cannot hold: the port list's entries.
  for (int i = 0; i < kPortCount; ++i) {
    SendDlgItemMessageA(hwnd_, IDC_PORT_LIST, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(PortListEntry(i).c_str()));
  }

  // 2. The About item, after a separator, when its text exists.
  HMENU system_menu = GetSystemMenu(hwnd_, FALSE);
  char about[64] = "";
  if (system_menu && LoadStringA(instance_, IDS_ABOUTBOX, about, sizeof about) > 0) {
    AppendMenuA(system_menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(system_menu, MF_STRING, IDM_ABOUTBOX, about);
  }

  // 3. The application icon, large and small.
  SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

  // 4. No log yet, and the defaults.
  SetLogFile(nullptr);
  port_index_ = 0;
  speed_index_ = kDefaultSpeedIndex;
  method_index_ = kMethodAuto;

  // 5. Both bars count percent.
  SendDlgItemMessageA(hwnd_, IDC_SECTION1_PROGRESS, PBM_SETRANGE32, 0, kProgressMax);
  SendDlgItemMessageA(hwnd_, IDC_SECTION0_PROGRESS, PBM_SETRANGE32, 0, kProgressMax);

  // 6. The check file allows a further run after each one.
  repeat_allowed_ = RepeatAllowed(kCheckFile);

  // 7. The caption line with this build's revision.
  SetDlgItemTextA(hwnd_, IDC_CAPTION_LINE, CaptionLine(kUpdaterRevision).c_str());

  // 8. COM1, 115K and Auto shown selected.
  WriteControls();
  return TRUE;
}

void CUpdaterDlg::OnStart() {
  if (running_) return;
  if (images_ == ImageSet::kStandIns && !ConfirmTestImages()) return;
  ReadControls();
  port_failure_line_.clear();
  SetRunning(true, FALSE);
  if (!controller_.Start(PortName(port_index_), LineSpeedFor(speed_index_))) {
    SetRunning(false, TRUE);
    MessageBoxA(hwnd_, text::kInternalErrorBox, title_.c_str(), MB_ICONERROR | MB_OK);
  }
}

bool CUpdaterDlg::ConfirmTestImages() {
  return MessageBoxA(hwnd_, kTestImagesQuestion, title_.c_str(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CUpdaterDlg::OnCancel() {
  // Closing while a run writes the unit's flash could leave it without
  // firmware, so the close box waits for the run like the disabled Exit.
  if (running_) return;
  EndDialog(hwnd_, IDCANCEL);
}

BOOL CUpdaterDlg::OnSysCommand(WPARAM command) {
  if ((command & 0xFFF0) != IDM_ABOUTBOX) return FALSE;
  CAboutDlg about(instance_, images_);
  about.DoModal(hwnd_);
  return TRUE;
}

BOOL CUpdaterDlg::OnPaint() {
  if (!IsIconic(hwnd_)) return FALSE;
  PaintGuard paint(hwnd_);
  SendMessageA(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.dc()), 0);
  RECT client;
  GetClientRect(hwnd_, &client);
  int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(paint.dc(), x, y, icon_);
  return TRUE;
}

void CUpdaterDlg::ReadControls() {
  port_index_ = static_cast<int>(SendDlgItemMessageA(hwnd_, IDC_PORT_LIST, CB_GETCURSEL, 0, 0));
  speed_index_ = CheckedIndex(hwnd_, IDC_SPEED_230K, IDC_SPEED_14K4);
  method_index_ = CheckedIndex(hwnd_, IDC_METHOD_AUTO, IDC_METHOD_FORCE);
}

void CUpdaterDlg::WriteControls() {
  SendDlgItemMessageA(hwnd_, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(port_index_), 0);
  CheckRadioButton(hwnd_, IDC_SPEED_230K, IDC_SPEED_14K4, IDC_SPEED_230K + speed_index_);
  CheckRadioButton(hwnd_, IDC_METHOD_AUTO, IDC_METHOD_FORCE, IDC_METHOD_AUTO + method_index_);
}

void CUpdaterDlg::SetRunning(bool running, BOOL start_enabled) {
  running_ = running;
  EnableWindow(GetDlgItem(hwnd_, IDOK), start_enabled);
  EnableWindow(GetDlgItem(hwnd_, IDCANCEL), !running);
  // The greyed close box shows that closing waits for the run.
  EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_CLOSE,
                 MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
  // Windows names the program and the reason when a logoff or shutdown waits.
  if (running) {
    ShutdownBlockReasonCreate(hwnd_, kShutdownBlockReason);
  } else {
    ShutdownBlockReasonDestroy(hwnd_);
  }
}

INT_PTR CUpdaterDlg::OnQueryEndSession() {
  SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, running_ ? FALSE : TRUE);
  return TRUE;
}

}  // namespace halvex
