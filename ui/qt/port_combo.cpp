#include "ui/qt/port_combo.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <string_view>
#include <utility>

namespace halvex::qtui {
namespace {

const QString kSeparator = QString::fromUtf8(" \u2014 ");

// "ttyUSB0 — FTDI FT232R USB UART, serial A1B2C3 (USB 0403:6001)": the
// device's own name first, so the closed box still tells the ports apart.
QString DisplayName(const PortInfo& port) {
  std::string_view name = port.path;
  if (name.starts_with("/dev/")) name.remove_prefix(5);
  QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (!port.description.empty()) text += kSeparator + QString::fromStdString(port.description);
  return text;
}

}  // namespace

PortComboBox::PortComboBox(PortLister lister, QWidget* parent)
    : QComboBox(parent), lister_(std::move(lister)) {
  connect(this, &QComboBox::currentIndexChanged, this,
          [this](int index) { setToolTip(index >= 0 ? itemText(index) : QString()); });
  Refresh();
}

void PortComboBox::Refresh() {
  const QByteArray chosen = currentData().toByteArray();
  clear();
  for (const PortInfo& port : lister_()) {
    // The path is kept as its bytes: it is opened exactly as listed.
    addItem(DisplayName(port), QByteArray::fromStdString(port.path));
    setItemData(count() - 1, QString::fromStdString(port.path), Qt::ToolTipRole);
  }
  const int again = findData(chosen);
  setCurrentIndex(again >= 0 ? again : 0);
  // The list may be wider than the closed box: readable names are long.
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
  emit refreshed();
}

std::string PortComboBox::CurrentPath() const {
  return currentData().toByteArray().toStdString();
}

QString PortComboBox::ShownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const QFontMetrics metrics = fontMetrics();
  const QString text = currentText();
  const int width = field.width();
  if (metrics.horizontalAdvance(text) <= width) return text;
  // The device's own name comes first and tells the ports apart: it stays
  // whole, with as much of the description as fits, or alone.
  const qsizetype separator = text.indexOf(kSeparator);
  if (separator > 0) {
    const QString head = text.left(separator + kSeparator.size());
    const int rest = width - metrics.horizontalAdvance(head);
    if (rest >= metrics.horizontalAdvance(QStringLiteral("W\u2026W"))) {
      return head + metrics.elidedText(text.mid(head.size()), Qt::ElideMiddle, rest);
    }
    return metrics.elidedText(text.left(separator), Qt::ElideMiddle, width);
  }
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}

void PortComboBox::paintEvent(QPaintEvent*) {
  // As QComboBox paints itself, with the name elided in the middle: the
  // device's own name and the adapter's serial number both stay readable.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortComboBox::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

}  // namespace halvex::qtui
