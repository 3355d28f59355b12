// halvex-updater: the application shell on Linux. Shows the updater dialog
// for the life of the process; closing it ends the process.
#include <QApplication>

#include "ui/qt/updater_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("halvex-updater"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(halvex::qtui::kAppTitle));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
  QGuiApplication::setDesktopFileName(QStringLiteral("halvex-updater"));

  halvex::qtui::CUpdaterDlg dialog;
  dialog.exec();
  return 0;
}
