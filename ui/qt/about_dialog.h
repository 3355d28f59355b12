// CAboutDlg: the About box, reached from the updater dialog's context menu
// (and F1). It shows the icon, the product line, which images the build
// carries, and OK, nothing more.
#pragma once

#include <QDialog>
#include <QIcon>

#include "images/images.h"

namespace halvex::qtui {

// The application icon: the window icon and the About box's.
QIcon AppIcon();

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(ImageSet images, QWidget* parent = nullptr);
};

}  // namespace halvex::qtui
