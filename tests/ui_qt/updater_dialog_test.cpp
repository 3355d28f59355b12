// The Linux dialog driven through its real widgets on the offscreen platform,
// with the simulated unit in-process and virtual time: what a user sees and
// what the unit ends up holding.
#include "ui/qt/updater_dialog.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/recording_host.h"
#include "engine/run_update.h"
#include "gtest/gtest.h"
#include "rigs/virtual_rig.h"
#include "serial/virtual_clock.h"
#include "ui/qt/about_dialog.h"

// Readable failures for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace halvex::qtui {
namespace {

namespace fs = std::filesystem;

template <typename T = QWidget>
T* Child(const QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString Text(const QWidget& parent, const char* name) {
  return Child<QLabel>(parent, name)->text();
}
int Position(const QWidget& parent, const char* name) {
  return Child<QProgressBar>(parent, name)->value();
}
bool Enabled(const QWidget& parent, const char* name) {
  return Child(parent, name)->isEnabled();
}

// A window the dialog opened over itself, as the user saw it.
struct Shown {
  QString title;
  QString text;  // a message box's text, the About box's version line
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;
  bool over_dialog = false;  // its parent is the updater dialog
  bool has_picture = false;  // the About box shows the icon
  QString images;            // the About box's images line
  bool asks = false;         // a question: Yes and No, No the default
};

// Presses OK on every message box and About box the dialog opens, and the
// chosen answer on a question, after noting what it showed; `at_show` runs
// first, while the box is up (during a run the worker waits in the host
// operation then).
class BoxCatcher : public QObject {
 public:
  BoxCatcher(QWidget* dialog, std::function<void()> at_show = {})
      : dialog_(dialog), at_show_(std::move(at_show)) {
    qApp->installEventFilter(this);
  }
  ~BoxCatcher() override { qApp->removeEventFilter(this); }

  const std::vector<Shown>& shown() const { return shown_; }
  void AnswerQuestionsWith(QMessageBox::StandardButton answer) { answer_ = answer; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* window = qobject_cast<QDialog*>(object);
    if (event->type() != QEvent::Show || !window || window == dialog_) return false;
    Shown seen;
    seen.title = window->windowTitle();
    seen.modal = window->isModal();
    seen.over_dialog = window->parentWidget() == dialog_;
    QAbstractButton* ok = nullptr;
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
      seen.text = box->text();
      seen.icon = box->icon();
      ok = box->button(QMessageBox::Ok);
      QAbstractButton* no = box->button(QMessageBox::No);
      if (!ok && no) {
        seen.asks = box->button(QMessageBox::Yes) && box->defaultButton() == no &&
                    box->escapeButton() == no;
        ok = box->button(answer_);
      }
    } else {
      seen.text = window->findChild<QLabel*>(QStringLiteral("version"))->text();
      seen.images = window->findChild<QLabel*>(QStringLiteral("images"))->text();
      const QLabel* icon = window->findChild<QLabel*>(QStringLiteral("icon"));
      seen.has_picture = !icon->pixmap().isNull();
      ok = window->findChild<QPushButton*>(QStringLiteral("ok"));
    }
    shown_.push_back(seen);
    if (at_show_) at_show_();
    QTimer::singleShot(0, ok, &QAbstractButton::click);
    return false;
  }

 private:
  QWidget* dialog_;
  std::function<void()> at_show_;
  std::vector<Shown> shown_;
  QMessageBox::StandardButton answer_ = QMessageBox::No;
};

// Presses Start and serves the run on this (the GUI) thread until it ends.
void RunThroughDialog(CUpdaterDlg& dialog) {
  QEventLoop loop;
  QObject::connect(&dialog, &CUpdaterDlg::runFinished, &loop, &QEventLoop::quit);
  // A run that never ends would leave a worker the dialog cannot outlive.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    std::fputs("ui_qt_tests: the run did not end within 120 s\n", stderr);
    std::abort();
  });
  guard.start(120'000);
  Child<QPushButton>(dialog, "start")->click();
  // Start has taken effect before the GUI thread serves the run at all.
  EXPECT_FALSE(Enabled(dialog, "start"));
  EXPECT_FALSE(Enabled(dialog, "exit"));
  loop.exec();
  dialog.JoinWorker();
}

// What the engine reports for a unit with the reference host: the dialog
// must show and log exactly the same.
struct Reference {
  std::string log;
  std::string status_line;
  std::string labels[2];
  std::vector<HostEvent> boxes;
};

Reference ReferenceRun(const char* preset, Method method, uint32_t speed,
                       const char* port_name = kVirtualPortName) {
  VirtualRig rig(sim::Preset(preset), port_name);
  RecordingHost host(method);
  RunUpdate(host, rig.port_name(), speed, rig.surroundings());
  Reference reference;
  for (const std::string& text : host.StatusTexts()) reference.log += text;
  reference.status_line = host.status_line();
  reference.labels[kSection0] = host.label(kSection0);
  reference.labels[kSection1] = host.label(kSection1);
  reference.boxes = host.Boxes();
  return reference;
}

class UpdaterDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("halvex_ui_qt_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The run writes its log into the current directory.
    previous_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_dir_);
    fs::remove_all(dir_);
  }

  // The dialog as a build with the unit's firmware shows it: Start asks
  // nothing (TestImages* below ask).
  DialogSettings Settings(std::vector<PortInfo> ports = {{"/dev/ttyUSB0", "FTDI FT232R"}}) {
    DialogSettings settings;
    settings.check_file = (dir_ / "solv_chkfile.txt").string();
    settings.list_ports = [ports] { return ports; };
    settings.images = ImageSet::kSupplied;
    settings.history_file = dir_ / "history.jsonl";
    return settings;
  }
  // Runs against `rig`, listed as `ports`.
  DialogSettings Settings(VirtualRig& rig, std::vector<PortInfo> ports) {
    DialogSettings settings = Settings(std::move(ports));
    settings.clock = &rig.clock();
    settings.devices = &rig.line();
    return settings;
  }
  void CreateCheckFile() { std::ofstream(dir_ / "solv_chkfile.txt") << "any"; }
  std::string Log() const {
    std::ifstream in(dir_ / "solvaro_update.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The service records the dialog's runs left, oldest first.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(dir_ / "history.jsonl");
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
  }

  fs::path dir_;
  fs::path previous_dir_;
};

TEST_F(UpdaterDialogTest, FirstStartShowsTheWindowsDialogsDefaults) {
  CUpdaterDlg dialog(Settings(
      {{"/dev/ttyS0", "serial port ttyS0 (COM1)"}, {"/dev/ttyUSB0", "FTDI FT232R USB UART"}}));
  dialog.show();

  EXPECT_EQ(dialog.windowTitle(), "Solvaro Updater");
  EXPECT_EQ(Text(dialog, "caption"), "Firmware Updater - HalvexA- Version 042019");
  EXPECT_EQ(Text(dialog, "status"), "Status:");
  EXPECT_EQ(Text(dialog, "section1Label"), "Section 1 Download Progress");
  EXPECT_EQ(Text(dialog, "section0Label"), "Section 0 Download Progress");
  for (const char* bar : {"section1Progress", "section0Progress"}) {
    EXPECT_EQ(Child<QProgressBar>(dialog, bar)->minimum(), 0);
    EXPECT_EQ(Child<QProgressBar>(dialog, bar)->maximum(), 100);
    EXPECT_EQ(Position(dialog, bar), 0);
  }
  auto* ports = Child<PortComboBox>(dialog, "portList");
  EXPECT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->currentIndex(), 0);
  EXPECT_EQ(ports->CurrentPath(), "/dev/ttyS0");
  EXPECT_EQ(ports->currentText(), QString::fromUtf8("ttyS0 \u2014 serial port ttyS0 (COM1)"));

  const std::vector<std::pair<const char*, bool>> radios = {
      {"baud230K", false}, {"baud115K", true},   {"baud57K6", false},
      {"baud14K4", false}, {"methodAuto", true}, {"methodForce", false}};
  for (const auto& [name, checked] : radios) {
    EXPECT_EQ(Child<QRadioButton>(dialog, name)->isChecked(), checked) << name;
  }
  EXPECT_TRUE(Enabled(dialog, "start"));
  EXPECT_TRUE(Enabled(dialog, "exit"));
  EXPECT_TRUE(Child<QPushButton>(dialog, "start")->isDefault());

  // Tab goes as on Windows: the buttons, the speed chosen, the method chosen,
  // the ports, and round again.
  dialog.activateWindow();
  QApplication::setActiveWindow(&dialog);
  Child(dialog, "start")->setFocus();
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
    return QApplication::focusWidget()->objectName();
  };
  for (const char* next : {"exit", "baud115K", "methodAuto", "portList", "start"}) {
    EXPECT_EQ(press(Qt::Key_Tab), next);
  }
  for (const char* next : {"portList", "methodAuto", "baud115K", "exit", "start"}) {
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), next);
  }
  // Within a group the arrows choose, as on Windows; Tab then stays with the choice.
  Child(dialog, "exit")->setFocus();
  press(Qt::Key_Tab);
  EXPECT_EQ(press(Qt::Key_Down), "baud57K6");
  EXPECT_TRUE(Child<QRadioButton>(dialog, "baud57K6")->isChecked());
  EXPECT_EQ(press(Qt::Key_Tab), "methodAuto");
  EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), "baud57K6");
  // Every control lies inside the dialog, whatever the font.
  for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(dialog.rect().contains(control->geometry())) << control->objectName().toStdString();
  }
}

TEST_F(UpdaterDialogTest, CompleteRunThroughTheDialog) {
  // Force at 230K on a current unit: every image is written, so the choices
  // must have reached the run.
  const Reference reference = ReferenceRun("current-unit", kMethodForce, 230400, "/dev/ttyUSB0");
  ASSERT_EQ(reference.boxes.size(), 1u);
  ASSERT_EQ(reference.boxes[0].text, "Update successfully complete!");

  VirtualRig rig(sim::Preset("current-unit"), "/dev/ttyUSB0");
  CUpdaterDlg dialog(Settings(rig, {{"/dev/ttyS0", "serial port ttyS0 (COM1)"},
                                    {rig.port_name(), "FTDI FT232R USB UART, serial A10KZ3"}}));
  dialog.show();
  auto* ports = Child<PortComboBox>(dialog, "portList");
  ports->setCurrentIndex(1);
  Child<QRadioButton>(dialog, "baud230K")->click();
  Child<QRadioButton>(dialog, "methodForce")->click();

  bool buttons_off_at_box = false;
  BoxCatcher catcher(
      &dialog, [&] { buttons_off_at_box = !Enabled(dialog, "start") && !Enabled(dialog, "exit"); });
  RunThroughDialog(dialog);

  ASSERT_EQ(catcher.shown().size(), 1u);
  const Shown& box = catcher.shown()[0];
  EXPECT_EQ(box.text, "Update successfully complete!");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.title, "Solvaro Updater");
  EXPECT_TRUE(box.modal);
  EXPECT_TRUE(box.over_dialog);
  EXPECT_TRUE(buttons_off_at_box);

  EXPECT_EQ(Text(dialog, "status").toStdString() + "\n", reference.status_line);
  EXPECT_EQ(Text(dialog, "section1Label").toStdString(), reference.labels[kSection1]);
  EXPECT_EQ(Text(dialog, "section0Label").toStdString(), reference.labels[kSection0]);
  EXPECT_EQ(Position(dialog, "section1Progress"), 100);
  EXPECT_EQ(Position(dialog, "section0Progress"), 100);
  EXPECT_EQ(Log(), reference.log);
  EXPECT_TRUE(rig.unit().Report().bootable);

  // The run's record: the choices, the unit before, everything written, success.
  const std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const nlohmann::json& record = records[0];
  EXPECT_EQ(record["program"], "halvex-updater");
  EXPECT_EQ(record["run"], "update");
  EXPECT_EQ(record["port"], "/dev/ttyUSB0");
  EXPECT_EQ(record["speed"], 230400);
  EXPECT_EQ(record["method"], "force");
  EXPECT_EQ(record["unit"]["model"], "HalvexA");
  EXPECT_EQ(record["before"]["write_mode"], "scratch");
  EXPECT_EQ(record["written"], nlohmann::json({"FPGA", "rx", "tx", "ntx", "section 0"}));
  EXPECT_EQ(record["outcome"], "success");
  EXPECT_EQ(record["exit_code"], 0);
  EXPECT_EQ(record["log"], (dir_ / "solvaro_update.log").string());

  // No check file: Exit only.
  EXPECT_TRUE(Enabled(dialog, "exit"));
  EXPECT_FALSE(Enabled(dialog, "start"));

  dialog.grab().save(QStringLiteral(HALVEX_SCREENSHOT));
}

TEST_F(UpdaterDialogTest, RefusedUnitGetsTheErrorBox) {
  const Reference reference = ReferenceRun("other-model", kMethodAuto, 115200);
  ASSERT_EQ(reference.boxes.size(), 1u);
  ASSERT_EQ(reference.boxes[0].value, static_cast<int>(BoxStyle::kError));

  VirtualRig rig(sim::Preset("other-model"));
  CUpdaterDlg dialog(Settings(rig, {{rig.port_name(), "simulated unit"}}));
  dialog.show();
  BoxCatcher catcher(&dialog);
  RunThroughDialog(dialog);

  ASSERT_EQ(catcher.shown().size(), 1u);
  EXPECT_EQ(catcher.shown()[0].text.toStdString(), reference.boxes[0].text);
  EXPECT_EQ(catcher.shown()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(catcher.shown()[0].title, "Solvaro Updater");
  EXPECT_EQ(Text(dialog, "status").toStdString() + "\n", reference.status_line);
  EXPECT_EQ(Log(), reference.log);
  EXPECT_TRUE(Enabled(dialog, "exit"));
  // Its record: the other model named, refused with the console's exit code.
  const std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["unit"]["model"], "HalvexB");
  EXPECT_EQ(records[0]["outcome"], "refused");
  EXPECT_EQ(records[0]["exit_code"], 11);
}

TEST_F(UpdaterDialogTest, PortThatCannotBeOpenedSaysWhy) {
  // A device path that does not exist, on the machine's real device layer;
  // the run's waits in virtual time.
  VirtualClock clock;
  const std::string missing = (dir_ / "ttyUSB9").string();
  DialogSettings settings = Settings({{missing, "unplugged adapter"}});
  settings.clock = &clock;
  CUpdaterDlg dialog(settings);
  dialog.show();
  QString status_at_box;
  BoxCatcher catcher(&dialog, [&] { status_at_box = Text(dialog, "status"); });
  RunThroughDialog(dialog);

  ASSERT_EQ(catcher.shown().size(), 1u);
  EXPECT_TRUE(catcher.shown()[0].text.startsWith("Failed to connect to Solvaro Video Processor."));
  EXPECT_EQ(catcher.shown()[0].icon, QMessageBox::Critical);
  // The connection's own line came after the reason; the reason is back
  // while the box says only that the unit did not answer, and stays.
  const QString reason = QString::fromStdString("Status: Cannot open " + missing + ": ");
  EXPECT_TRUE(status_at_box.startsWith(reason)) << status_at_box.toStdString();
  EXPECT_EQ(Text(dialog, "status"), status_at_box);
  EXPECT_NE(Log().find("Status: Cannot open " + missing), std::string::npos) << Log();
  EXPECT_TRUE(Log().ends_with("Status: Connect to Solvaro Video Processor...\n")) << Log();
}

// Runs the event loop until `done` holds; a test that waits longer than a
// run could take has failed.
void WaitUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(UpdaterDialogTest, WithoutASerialPortStartWaitsForOne) {
  std::vector<PortInfo> present;
  DialogSettings settings = Settings();
  settings.list_ports = [&present] { return present; };
  settings.port_poll_ms = 10;
  CUpdaterDlg dialog(settings);
  dialog.show();
  EXPECT_FALSE(Enabled(dialog, "start"));
  EXPECT_TRUE(Enabled(dialog, "exit"));
  EXPECT_EQ(Text(dialog, "status"), kNoPortLine);

  // An adapter plugged in: found without the list being opened.
  present = {{"/dev/ttyUSB0", "FTDI FT232R USB UART"}};
  WaitUntil([&] { return Enabled(dialog, "start"); });
  EXPECT_TRUE(Enabled(dialog, "start"));
  EXPECT_EQ(Text(dialog, "status"), "Status:");
  EXPECT_EQ(Child<PortComboBox>(dialog, "portList")->CurrentPath(), "/dev/ttyUSB0");

  // Gone again when the list is read: Start waits once more.
  present.clear();
  Child<PortComboBox>(dialog, "portList")->Refresh();
  EXPECT_FALSE(Enabled(dialog, "start"));
  EXPECT_EQ(Text(dialog, "status"), kNoPortLine);
}

TEST_F(UpdaterDialogTest, ALongPortNameIsElidedInTheMiddleWithTheWholeNameAsTooltip) {
  const struct {
    PortInfo port;
    QString whole;
    QString shown_start;  // what must stay readable
  } cases[] = {
      // The adapter's long description gives way; the device's name stays.
      {{"/dev/ttyUSB0", "Future Technology Devices International FT232R USB UART, serial A10KZ3XY"},
       QString::fromUtf8("ttyUSB0 \u2014 Future Technology Devices International FT232R USB "
                         "UART, serial A10KZ3XY"),
       QStringLiteral("ttyUSB0")},
      // A name too long itself keeps its start and its end.
      {{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3XY-if00-port0", ""},
       QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3XY-if00-port0"),
       QStringLiteral("seri")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whole.toStdString());
    CUpdaterDlg dialog(Settings({c.port}));
    dialog.show();
    auto* ports = Child<PortComboBox>(dialog, "portList");
    EXPECT_EQ(ports->currentText(), c.whole);
    EXPECT_EQ(ports->toolTip(), c.whole);
    const QString shown = ports->ShownText();
    EXPECT_LT(shown.size(), c.whole.size());
    EXPECT_TRUE(shown.startsWith(c.shown_start)) << shown.toStdString();
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    if (c.port.description.empty()) {
      ASSERT_GT(ellipsis, 0) << shown.toStdString();
      EXPECT_TRUE(c.whole.endsWith(shown.mid(ellipsis + 1))) << shown.toStdString();
    }
  }
}

class CheckFileTest : public UpdaterDialogTest, public testing::WithParamInterface<bool> {};

TEST_P(CheckFileTest, StartComesBackOnlyWithTheCheckFile) {
  const bool check_file = GetParam();
  if (check_file) CreateCheckFile();
  VirtualRig rig(sim::Preset("other-model"));
  CUpdaterDlg dialog(Settings(rig, {{rig.port_name(), "simulated unit"}}));
  dialog.show();
  BoxCatcher catcher(&dialog);
  RunThroughDialog(dialog);

  EXPECT_EQ(Enabled(dialog, "start"), check_file);
  EXPECT_TRUE(Enabled(dialog, "exit"));
  if (check_file) {
    // And a second run goes as the first.
    RunThroughDialog(dialog);
    EXPECT_EQ(catcher.shown().size(), 2u);
    EXPECT_TRUE(Enabled(dialog, "start"));
  }
}

INSTANTIATE_TEST_SUITE_P(Dialog, CheckFileTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithCheckFile" : "WithoutCheckFile";
                         });

TEST_F(UpdaterDialogTest, CloseIsRefusedWhileTheRunLasts) {
  VirtualRig rig(sim::Preset("other-model"));
  CUpdaterDlg dialog(Settings(rig, {{rig.port_name(), "simulated unit"}}));
  dialog.show();
  bool closed = true;
  bool visible_after_esc = false;
  BoxCatcher catcher(&dialog, [&] {
    // The worker waits in the message box: the run still lasts.
    closed = dialog.close();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    visible_after_esc = dialog.isVisible();
  });
  RunThroughDialog(dialog);

  ASSERT_EQ(catcher.shown().size(), 1u);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(visible_after_esc);
  EXPECT_TRUE(dialog.isVisible());
  // Once the run has ended, the close button closes.
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
}

// Calls host operations from another thread, as the run does, while this
// (the GUI) thread serves them.
void OnWorker(const std::function<void()>& calls) {
  QEventLoop loop;
  std::thread worker([&] {
    calls();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

TEST_F(UpdaterDialogTest, StatusWithShowZeroIsLoggedButNotShown) {
  CUpdaterDlg dialog(Settings());
  dialog.show();
  std::FILE* log = std::fopen("solvaro_update.log", "wb");
  ASSERT_NE(log, nullptr);
  dialog.SetLogFile(log);

  OnWorker([&] {
    dialog.Status("Status: Connecting 100%\n", 1);
    dialog.Status("progress 50%\n", 0);
  });
  dialog.CloseLog();

  EXPECT_EQ(Text(dialog, "status"), "Status: Connecting 100%");
  EXPECT_EQ(Log(), "Status: Connecting 100%\nprogress 50%\n");
}

TEST_F(UpdaterDialogTest, LongStatusLineWrapsUpwardIntoView) {
  CUpdaterDlg dialog(Settings());
  dialog.show();
  auto* status = Child<QLabel>(dialog, "status");
  const QRect home = status->geometry();

  OnWorker([&] {
    dialog.Status(
        "Status: Cannot open /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ3-if00-port0: "
        "permission denied: add your user to the group 'dialout' (sudo usermod -aG dialout "
        "$USER), then log in again\n",
        1);
  });
  // Every word visible, between the group boxes and the first bar's label.
  EXPECT_GE(status->height(), status->heightForWidth(status->width()));
  EXPECT_GT(status->height(), home.height());
  EXPECT_EQ(status->geometry().bottom(), home.bottom());
  EXPECT_GT(status->y(), Child(dialog, "baudRate")->geometry().bottom());
  EXPECT_LT(status->geometry().bottom(), Child(dialog, "section1Label")->y());

  OnWorker([&] { dialog.SetStatusLine("Status: Connecting\n"); });
  EXPECT_EQ(status->geometry(), home);
}

TEST_F(UpdaterDialogTest, PortListIsReadAgainWhenOpened) {
  std::vector<PortInfo> present = {{"/dev/ttyS0", "serial port ttyS0 (COM1)"},
                                   {"/dev/ttyUSB0", "FTDI FT232R USB UART"}};
  DialogSettings settings = Settings();
  settings.list_ports = [&present] { return present; };
  CUpdaterDlg dialog(settings);
  dialog.show();
  auto* ports = Child<PortComboBox>(dialog, "portList");
  ports->setCurrentIndex(1);

  // An adapter plugged in ahead of the chosen one, and ttyS0 gone.
  present = {{"/dev/ttyACM0", ""}, {"/dev/ttyUSB0", "FTDI FT232R USB UART"}};
  ports->showPopup();
  ports->hidePopup();
  ASSERT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->itemText(0), "ttyACM0");
  EXPECT_EQ(ports->CurrentPath(), "/dev/ttyUSB0");

  // The chosen port unplugged: the first one is chosen.
  present = {{"/dev/ttyACM0", ""}};
  ports->showPopup();
  ports->hidePopup();
  EXPECT_EQ(ports->CurrentPath(), "/dev/ttyACM0");

  present.clear();
  ports->showPopup();
  ports->hidePopup();
  EXPECT_EQ(ports->CurrentPath(), "");
}

TEST_F(UpdaterDialogTest, AboutBoxFromTheContextMenu) {
  CUpdaterDlg dialog(Settings());
  dialog.show();
  EXPECT_EQ(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
  QAction* about = Child<QAction>(dialog, "about");
  ASSERT_TRUE(dialog.actions().contains(about));
  EXPECT_EQ(about->text(), "&About Solvaro Updater...");
  EXPECT_EQ(about->shortcut(), QKeySequence(QKeySequence::HelpContents));

  BoxCatcher catcher(&dialog);
  about->trigger();

  ASSERT_EQ(catcher.shown().size(), 1u);
  const Shown& box = catcher.shown()[0];
  EXPECT_EQ(box.title, "About Solvaro Updater");
  EXPECT_EQ(box.text, "Halvex Updater Version 1.0");
  EXPECT_EQ(box.images, "Images: the unit's firmware");
  EXPECT_TRUE(box.has_picture);
  EXPECT_TRUE(box.modal);
  EXPECT_TRUE(box.over_dialog);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(Enabled(dialog, "start"));
}

// A build with test images asks on Start whether the port serves a simulated
// unit; No leaves the dialog and the unit as they were, Yes runs the update.
TEST_F(UpdaterDialogTest, TestImagesAskBeforeTheRunAndNoLeavesAllAsItWas) {
  VirtualRig rig(sim::Preset("current-unit"), "/dev/ttyUSB0");
  DialogSettings settings = Settings(rig, {{rig.port_name(), "simulated unit"}});
  settings.images = ImageSet::kStandIns;
  CUpdaterDlg dialog(settings);
  dialog.show();
  BoxCatcher catcher(&dialog);

  Child<QPushButton>(dialog, "start")->click();
  ASSERT_EQ(catcher.shown().size(), 1u);
  const Shown& question = catcher.shown()[0];
  EXPECT_EQ(question.text,
            "This build carries test images, not the unit's firmware: a real HalvexA written with "
            "them does not start again.\n\nGo on only if the port serves a simulated unit. Write "
            "the test images now?");
  EXPECT_TRUE(question.asks);
  EXPECT_EQ(question.icon, QMessageBox::Warning);
  EXPECT_EQ(question.title, "Solvaro Updater");
  EXPECT_TRUE(question.modal);
  EXPECT_TRUE(question.over_dialog);
  // No: nothing ran, nothing was opened or written.
  EXPECT_TRUE(Enabled(dialog, "start"));
  EXPECT_TRUE(Enabled(dialog, "exit"));
  EXPECT_EQ(Text(dialog, "status"), "Status:");
  EXPECT_EQ(Position(dialog, "section0Progress"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "solvaro_update.log"));
  EXPECT_TRUE(rig.line().trace().empty());

  catcher.AnswerQuestionsWith(QMessageBox::Yes);
  RunThroughDialog(dialog);
  ASSERT_EQ(catcher.shown().size(), 3u);
  EXPECT_TRUE(catcher.shown()[1].asks);
  EXPECT_EQ(catcher.shown()[2].text, "Update successfully complete!");
  EXPECT_TRUE(rig.unit().Report().bootable);
  EXPECT_TRUE(rig.unit().Report().told_finish);
}

TEST_F(UpdaterDialogTest, TestImagesAreNamedInTheAboutBox) {
  DialogSettings settings = Settings();
  settings.images = ImageSet::kStandIns;
  CUpdaterDlg dialog(settings);
  dialog.show();
  BoxCatcher catcher(&dialog);
  Child<QAction>(dialog, "about")->trigger();
  ASSERT_EQ(catcher.shown().size(), 1u);
  EXPECT_EQ(catcher.shown()[0].images, "Images: test images, not firmware");
}

}  // namespace
}  // namespace halvex::qtui

namespace {

// One application object for the whole program, made only when tests run
// (listing them needs no display).
class QtApplication : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_qt_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new QtApplication);
  return RUN_ALL_TESTS();
}
