// CUpdaterDlg: the updater dialog (template 102) and the host of the update
// run it starts. The dialog lives on the application's thread; each press of
// Start runs one update on a worker thread, whose host operations are queued
// in the dialog and carried out on the dialog's thread at a SendMessage, so
// each completes (a message box included) before the run goes on.
#pragma once

#include <windows.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/logging_host.h"
#include "engine/run_update.h"
#include "images/images.h"
#include "ui/common/run_controller.h"

namespace halvex {

class CUpdaterDlg final : public LoggingHost {
 public:
  // What Start runs on the worker: RunUpdate in the application, a scripted
  // run in tests.
  using RunFunction = RunController::RunFunction;

  // `instance` holds the dialog template and the icon; `title` is the
  // application's title, the caption of every message box. With the test
  // `images`, Start asks before a run whether the port serves a simulated unit.
  // Each run's service record goes to `history_file` (empty: the history's
  // usual place).
  CUpdaterDlg(HINSTANCE instance, RunFunction run, std::string title, ImageSet images,
              std::filesystem::path history_file = {});
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  // Shows the dialog modally; returns IDCANCEL once the user has closed it
  // (Exit or the close box; neither works while a run lasts).
  INT_PTR DoModal(HWND parent);

  // Host operations, called on the worker.
  void SetStatusLine(std::string_view text) override;
  void SetProgressLabel(Section section, std::string_view text) override;
  void SetProgressPosition(Section section, int position) override;
  void ShowMessageBox(std::string_view text, BoxStyle style) override;
  // The radio group's index is the method; the engine takes anything but
  // Force as Auto, as before any choice was made.
  Method UpdateMethod() override {
    return method_index_ == kMethodForce ? kMethodForce : kMethodAuto;
  }
  void PortUnavailable(std::string_view line) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // A host operation of the worker, or its end, for the dialog's thread.
  struct HostRequest {
    enum Kind { kStatusLine, kProgressLabel, kProgressPosition, kMessageBox, kRunEnded } kind;
    Section section;
    std::string text;
    int position;
    BoxStyle style;
  };
  // On the worker: queues the request and waits until the dialog has done it.
  void Request(HostRequest request);
  // On the dialog's thread: carries out and removes what is queued.
  void PerformRequests();

  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  BOOL OnInitDialog();
  void OnStart();
  // Yes only when the user says the port serves a simulated unit.
  bool ConfirmTestImages();
  void OnCancel();
  BOOL OnSysCommand(WPARAM command);
  BOOL OnPaint();
  // The three indices from the controls, and back.
  void ReadControls();
  void WriteControls();
  // Start and Exit for a run that begins (running) or has ended.
  void SetRunning(bool running, BOOL start_enabled);
  // A logoff or shutdown asks first: refused while a run lasts.
  INT_PTR OnQueryEndSession();

  HINSTANCE instance_;
  std::string title_;
  ImageSet images_;
  HICON icon_;
  HWND hwnd_ = nullptr;
  int port_index_ = -1;
  int speed_index_ = -1;
  int method_index_ = -1;
  // A worker is running: Start, Exit and the close box do nothing.
  bool running_ = false;
  // Why the run's port did not open, put back under the closing box; "" while
  // every open succeeded. The worker's.
  std::string port_failure_line_;
  std::mutex requests_mutex_;
  std::deque<HostRequest> requests_;
  // Start may be pressed again after a run: the check file opened at dialog start.
  bool repeat_allowed_ = false;
  std::filesystem::path history_file_;
  RunController controller_;
};

}  // namespace halvex
