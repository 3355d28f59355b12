// CUpdaterDlg: the updater's one window on Linux, the same dialog as the
// Windows one laid out in the same dialog units. The user picks a port, a line
// speed and a method and presses Start; the run controller's worker then runs
// the update with the dialog as its host. Every host operation is carried out on the GUI
// thread while the worker waits, so status lines, bars and boxes come in the
// run's own order. Closing is refused while a run lasts.
#pragma once

#include <QDialog>
#include <QRect>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/logging_host.h"
#include "engine/run_update.h"
#include "images/images.h"
#include "serial/clock.h"
#include "serial/serial_device.h"
#include "ui/common/run_controller.h"
#include "ui/qt/port_combo.h"

class QAction;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace halvex::qtui {

// The application's title: the dialog's caption and every message box's.
inline constexpr char kAppTitle[] = "Solvaro Updater";
// When this file can be opened at dialog start, Start may be pressed again
// after a run; otherwise a further run needs a new start of the application.
inline constexpr char kCheckFile[] = "/solv_chkfile.txt";
// The status line while no serial port is present; Start is disabled then.
inline constexpr char kNoPortLine[] =
    "Status: No serial port was found. Connect the unit's serial cable or USB adapter.";

struct DialogSettings {
  std::string check_file = kCheckFile;
  PortLister list_ports = ListSerialPorts;
  // What each run's pauses and port take; neither is owned.
  Clock* clock = &SystemClock();
  DeviceProvider* devices = &PlatformDevices();
  // A run's surroundings: the clock and devices above, the log in the
  // current directory.
  RunSurroundings Surroundings() const { return {*clock, *devices}; }
  // With the test images, Start asks before a run whether the port serves a
  // simulated unit.
  ImageSet images = CarriedImageSet();
  // While no port is present the list is read again this often, so that
  // Start comes back by itself when one is plugged in.
  int port_poll_ms = 1000;
  // Where each run's service record goes; empty: the history's usual place.
  std::filesystem::path history_file;
};

class CUpdaterDlg : public QDialog, public LoggingHost {
  Q_OBJECT

 public:
  explicit CUpdaterDlg(DialogSettings settings = {}, QWidget* parent = nullptr);
  // Waits for the worker's last step; never destroy the dialog while a run
  // lasts (closing it is refused then).
  ~CUpdaterDlg() override = default;

  // Host operations: called by the run on the worker thread; each returns
  // once the GUI thread has carried it out.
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

  // Returns once the last worker has finished. GUI thread only, and only
  // after runFinished: the worker needs the GUI thread until then.
  void JoinWorker() { controller_.Join(); }

 signals:
  // On the GUI thread, when a run has ended, its log closed, and the buttons
  // are enabled again.
  void runFinished();

 public slots:
  // Refused while a run lasts: that covers Exit, Esc and the window's close
  // button. Closing mid-flash could leave the unit without firmware.
  void reject() override;

 protected:
  // Tab into a radio group lands on its chosen button, as on Windows (Qt
  // would land on the group's first or last).
  bool focusNextPrevChild(bool next) override;

 private:
  void BuildControls();
  void ShowStatusLine(QString text);
  // Start, the status line and the polling for ports, after the list changed
  // or a run ended. GUI thread only.
  void OnPortsRead();
  void OnStart();
  // Yes only when the user says the port serves a simulated unit.
  bool ConfirmTestImages();
  void ShowAbout();
  // On the GUI thread once a run has ended and its log is closed.
  void OnRunEnded();
  // Runs `action` on the GUI thread and returns when it is done.
  void OnGuiThread(const std::function<void()>& action);

  DialogSettings settings_;
  bool repeat_ = false;  // the check file was there at dialog start
  bool running_ = false;
  bool may_start_ = true;  // no run yet, or the check file allows another

  // The user's choices, moved out of the controls by Start and read by the
  // worker only.
  std::string port_path_;
  int speed_index_ = -1;   // 0 = 230400, 1 = 115200, 2 = 57600, 3 = 14400
  int method_index_ = -1;  // kMethodAuto or kMethodForce

  // Why the run's port did not open, put back under the closing box; "" while
  // every open succeeded. Set and read by the worker only.
  std::string port_failure_line_;

  QPushButton* start_ = nullptr;
  QPushButton* exit_ = nullptr;
  QLabel* caption_ = nullptr;
  QButtonGroup* speeds_ = nullptr;
  QButtonGroup* methods_ = nullptr;
  QLabel* status_ = nullptr;
  QRect status_home_;   // where a one-line status stands
  int status_top_ = 0;  // how far up a long one may wrap: just below the group boxes
  QLabel* labels_[2] = {nullptr, nullptr};      // by Section
  QProgressBar* bars_[2] = {nullptr, nullptr};  // by Section
  PortComboBox* ports_ = nullptr;
  QAction* about_ = nullptr;
  QTimer* port_poll_ = nullptr;

  RunController controller_;
};

}  // namespace halvex::qtui
