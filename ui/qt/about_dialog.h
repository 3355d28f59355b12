// CAboutDlg: the About box, reached from the updater dialog's context menu
// (and F1). It shows the icon, the product line and OK, nothing more.
#pragma once

#include <QDialog>
#include <QIcon>

namespace halvex::qtui {

// The application icon: the window icon and the About box's.
QIcon AppIcon();

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace halvex::qtui
