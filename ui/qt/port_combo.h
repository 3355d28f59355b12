// The port list of the dialog: the serial ports present, by readable name,
// read again every time the user opens the list, so a unit plugged in after
// the dialog started shows up. Each entry carries the device path it opens.
// Closed, the box shows the chosen name elided in the middle when it is too
// long, with the whole name as its tooltip.
#pragma once

#include <QComboBox>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "serial/port_list.h"

namespace halvex::qtui {

// Lists the ports present; ListSerialPorts unless a test gives another.
using PortLister = std::function<std::vector<PortInfo>()>;

class PortComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit PortComboBox(PortLister lister, QWidget* parent = nullptr);

  // Reads the ports present again. The chosen port stays chosen while it is
  // present; otherwise the first port is chosen.
  void Refresh();
  // The device path of the chosen port; "" when no port is present.
  std::string CurrentPath() const;
  // What the closed box shows of the chosen name, in its width.
  QString ShownText() const;

  void showPopup() override;

 signals:
  // After every Refresh, with the ports present in the list.
  void refreshed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PortLister lister_;
};

}  // namespace halvex::qtui
