#include "ui/qt/updater_dialog.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/messages.h"
#include "engine/run_update.h"
#include "images/images.h"
#include "ui/common/choices.h"
#include "ui/common/run_record.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/dialog_units.h"

namespace halvex::qtui {
namespace {

// The program's name in its service records.
constexpr char kProgram[] = "halvex-updater";

QString FromBytes(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The template's rectangles fit the Windows font and radio mark; a wider
// desktop font or mark must not clip a text, so a control grows to the right
// as far as its first text needs.
void PlaceAtLeastAsWide(QWidget* control, const QRect& rect) {
  control->setGeometry(rect);
  control->resize(std::max(rect.width(), control->sizeHint().width()), rect.height());
}

// A static text as the Windows dialog draws one: top left, never rich text
// (a unit's answer shown as received must not be read as markup).
QLabel* AddStatic(QWidget* parent, const char* name, const QString& text, const QRect& rect) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PlaceAtLeastAsWide(label, rect);
  return label;
}

QRadioButton* AddRadio(QWidget* parent, QButtonGroup* group, int id, const char* name,
                       const char* text, const QRect& rect) {
  auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
  radio->setObjectName(QString::fromLatin1(name));
  PlaceAtLeastAsWide(radio, rect);
  group->addButton(radio, id);
  return radio;
}

QProgressBar* AddBar(QWidget* parent, const char* name, const QRect& rect) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setTextVisible(false);
  bar->setGeometry(rect);
  return bar;
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(DialogSettings settings, QWidget* parent)
    : QDialog(parent),
      settings_(std::move(settings)),
      controller_(
          *this,
          [this](Host& host, const char* port_name, uint32_t line_speed) {
            return RunUpdate(host, port_name, line_speed, settings_.Surroundings());
          },
          [this](RunOutcome outcome) {
            KeepDialogRecord(
                settings_.history_file,
                {kProgram, "update", port_path_, LineSpeedFor(speed_index_), UpdateMethod()}, *this,
                controller_.times(), outcome);
            OnGuiThread([this] { OnRunEnded(); });
          }) {
  BuildControls();

  // Where Linux users look for it: the window's context menu, and F1.
  about_ = new QAction(QStringLiteral("&About Solvaro Updater..."), this);
  about_->setObjectName(QStringLiteral("about"));
  about_->setShortcut(QKeySequence::HelpContents);
  connect(about_, &QAction::triggered, this, &CUpdaterDlg::ShowAbout);
  addAction(about_);
  setContextMenuPolicy(Qt::ActionsContextMenu);

  setWindowIcon(AppIcon());

  for (QProgressBar* bar : bars_) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }

  repeat_ = RepeatAllowed(settings_.check_file);

  caption_->setText(QString::fromStdString(CaptionLine(kUpdaterRevision)));

  ports_->setCurrentIndex(0);
  speeds_->button(kDefaultSpeedIndex)->setChecked(true);
  methods_->button(kMethodAuto)->setChecked(true);

  port_poll_ = new QTimer(this);
  port_poll_->setObjectName(QStringLiteral("portPoll"));
  port_poll_->setInterval(settings_.port_poll_ms);
  connect(port_poll_, &QTimer::timeout, ports_, &PortComboBox::Refresh);
  connect(ports_, &PortComboBox::refreshed, this, &CUpdaterDlg::OnPortsRead);
  OnPortsRead();
}

void CUpdaterDlg::BuildControls() {
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  const DialogUnits du(font());
  setFixedSize(du.Size(326, 282));

  // In the Windows template's order, which is also the stacking order: the
  // group boxes lie under their radio buttons.
  start_ = new QPushButton(QStringLiteral("Start"), this);
  start_->setObjectName(QStringLiteral("start"));
  start_->setDefault(true);
  start_->setGeometry(du.Rect(239, 67, 50, 14));
  connect(start_, &QPushButton::clicked, this, &CUpdaterDlg::OnStart);

  exit_ = new QPushButton(QStringLiteral("Exit"), this);
  exit_->setObjectName(QStringLiteral("exit"));
  exit_->setGeometry(du.Rect(239, 86, 50, 14));
  connect(exit_, &QPushButton::clicked, this, &CUpdaterDlg::reject);

  caption_ = AddStatic(this, "caption", QStringLiteral("Firmware Updater for Halvex F"),
                       du.Rect(28, 18, 267, 11));

  auto* baud = new QGroupBox(QStringLiteral("Baud Rate"), this);
  baud->setObjectName(QStringLiteral("baudRate"));
  baud->setGeometry(du.Rect(89, 38, 68, 90));
  auto* method = new QGroupBox(QStringLiteral("Update Method"), this);
  method->setObjectName(QStringLiteral("updateMethod"));
  method->setGeometry(du.Rect(161, 38, 56, 90));

  // The radio buttons are the dialog's children, as on Windows; the button
  // groups make each set exclusive and number it by index.
  speeds_ = new QButtonGroup(this);
  QRadioButton* const speed_radios[] = {
      AddRadio(this, speeds_, 0, "baud230K", "230K (fast)", du.Rect(99, 54, 46, 10)),
      AddRadio(this, speeds_, 1, "baud115K", "115K", du.Rect(99, 68, 36, 10)),
      AddRadio(this, speeds_, 2, "baud57K6", "57.6K", du.Rect(99, 83, 36, 10)),
      AddRadio(this, speeds_, 3, "baud14K4", "14.4K (slow)", du.Rect(99, 99, 54, 10)),
  };
  methods_ = new QButtonGroup(this);
  QRadioButton* const method_radios[] = {
      AddRadio(this, methods_, kMethodAuto, "methodAuto", "Auto", du.Rect(173, 55, 31, 10)),
      AddRadio(this, methods_, kMethodForce, "methodForce", "Force", du.Rect(173, 70, 34, 10)),
  };

  status_home_ = du.Rect(21, 175, 280, 8);
  status_top_ = du.Y(130);
  status_ = AddStatic(this, "status", QStringLiteral("Status:"), status_home_);
  status_->setWordWrap(true);
  labels_[kSection1] =
      AddStatic(this, "section1Label", QStringLiteral("Section 1 Download Progress"),
                du.Rect(21, 190, 152, 8));
  bars_[kSection1] = AddBar(this, "section1Progress", du.Rect(21, 200, 283, 14));
  labels_[kSection0] =
      AddStatic(this, "section0Label", QStringLiteral("Section 0 Download Progress"),
                du.Rect(21, 225, 156, 8));
  bars_[kSection0] = AddBar(this, "section0Progress", du.Rect(21, 235, 283, 14));

  AddStatic(this, "portLabel", QStringLiteral("COM Port"), du.Rect(19, 38, 48, 8));
  ports_ = new PortComboBox(settings_.list_ports, this);
  ports_->setObjectName(QStringLiteral("portList"));
  // The template's height includes the dropped list; closed, the box is as
  // high as the font needs.
  ports_->setGeometry(du.X(19), du.Y(50), du.X(61), ports_->sizeHint().height());

  // Tab order as on Windows: Start, Exit, the speeds, the methods, the ports.
  QWidget* previous = start_;
  const auto chain = [&previous](QWidget* next) {
    setTabOrder(previous, next);
    previous = next;
  };
  chain(exit_);
  for (QRadioButton* radio : speed_radios) chain(radio);
  for (QRadioButton* radio : method_radios) chain(radio);
  chain(ports_);
}

void CUpdaterDlg::OnStart() {
  if (running_) return;
  if (settings_.images == ImageSet::kStandIns && !ConfirmTestImages()) return;
  port_path_ = ports_->CurrentPath();
  speed_index_ = speeds_->checkedId();
  method_index_ = methods_->checkedId();
  port_failure_line_.clear();
  start_->setEnabled(false);
  exit_->setEnabled(false);
  running_ = true;
  if (!controller_.Start(port_path_, LineSpeedFor(speed_index_))) {
    // No worker: nothing ran, and Start may be pressed again.
    ShowMessageBox(text::kInternalErrorBox, BoxStyle::kError);
    exit_->setEnabled(true);
    running_ = false;
    OnPortsRead();
  }
}

bool CUpdaterDlg::ConfirmTestImages() {
  QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle),
                  QString::fromLatin1(kTestImagesQuestion), QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void CUpdaterDlg::OnRunEnded() {
  may_start_ = repeat_;
  exit_->setEnabled(true);
  running_ = false;
  OnPortsRead();
  emit runFinished();
}

void CUpdaterDlg::OnPortsRead() {
  if (running_) return;
  const bool present = ports_->count() > 0;
  start_->setEnabled(present && may_start_);
  if (!present) {
    ShowStatusLine(QString::fromLatin1(kNoPortLine));
    port_poll_->start();
  } else {
    port_poll_->stop();
    if (status_->text() == QLatin1String(kNoPortLine)) ShowStatusLine(QStringLiteral("Status:"));
  }
}

void CUpdaterDlg::reject() {
  if (running_) return;
  QDialog::reject();
}

bool CUpdaterDlg::focusNextPrevChild(bool next) {
  if (!QDialog::focusNextPrevChild(next)) return false;
  const auto* button = qobject_cast<QAbstractButton*>(focusWidget());
  QAbstractButton* chosen = button && button->group() ? button->group()->checkedButton() : nullptr;
  if (chosen) chosen->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void CUpdaterDlg::ShowAbout() {
  CAboutDlg about(settings_.images, this);
  about.exec();
}

void CUpdaterDlg::OnGuiThread(const std::function<void()>& action) {
  if (QThread::currentThread() == thread()) {
    action();
  } else {
    QMetaObject::invokeMethod(this, action, Qt::BlockingQueuedConnection);
  }
}

void CUpdaterDlg::ShowStatusLine(QString text) {
  // The text's own line end would show as an empty second line.
  while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
  status_->setText(text);
  // A line too long for one row (a port that cannot be opened, with the
  // reason and the group to join) wraps upward into the free space above
  // rather than being cut off.
  const int height = std::clamp(status_->heightForWidth(status_home_.width()),
                                status_home_.height(), status_home_.bottom() - status_top_);
  status_->setGeometry(status_home_.adjusted(0, status_home_.height() - height, 0, 0));
}

void CUpdaterDlg::PortUnavailable(std::string_view line) {
  port_failure_line_ = line;
}

void CUpdaterDlg::SetStatusLine(std::string_view text) {
  OnGuiThread([this, text] { ShowStatusLine(FromBytes(text)); });
}

void CUpdaterDlg::SetProgressLabel(Section section, std::string_view text) {
  OnGuiThread([this, section, text] { labels_[section]->setText(FromBytes(text)); });
}

void CUpdaterDlg::SetProgressPosition(Section section, int position) {
  // Clamped like a Windows progress bar; Qt would ignore a value out of range.
  OnGuiThread(
      [this, section, position] { bars_[section]->setValue(std::clamp(position, 0, 100)); });
}

void CUpdaterDlg::ShowMessageBox(std::string_view text, BoxStyle style) {
  // Why the port did not open, under the box that says only that the unit
  // did not answer.
  if (!port_failure_line_.empty()) SetStatusLine(port_failure_line_);
  OnGuiThread([this, text, style] {
    QMessageBox box(style == BoxStyle::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromLatin1(kAppTitle), FromBytes(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
}

}  // namespace halvex::qtui
