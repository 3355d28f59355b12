#include "ui/qt/port_combo.h"

#include <QAbstractItemView>
#include <string_view>
#include <utility>

namespace halvex::qtui {
namespace {

// "ttyUSB0 — FTDI FT232R USB UART, serial A1B2C3 (USB 0403:6001)": the
// device's own name first, so the closed box still tells the ports apart.
QString DisplayName(const PortInfo& port) {
  std::string_view name = port.path;
  if (name.starts_with("/dev/")) name.remove_prefix(5);
  QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (!port.description.empty()) {
    text += QString::fromUtf8(" \u2014 ") + QString::fromStdString(port.description);
  }
  return text;
}

}  // namespace

PortComboBox::PortComboBox(PortLister lister, QWidget* parent)
    : QComboBox(parent), lister_(std::move(lister)) {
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
}

std::string PortComboBox::CurrentPath() const {
  return currentData().toByteArray().toStdString();
}

void PortComboBox::showPopup() {
  Refresh();
  QComboBox::showPopup();
}

}  // namespace halvex::qtui
