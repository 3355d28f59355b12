/*
 * Builds the About box from fixed rectangles in dialog units, with no Qt layout. It shows an icon
 * at the style's message-box icon size, the version line and the line of carried images from
 * ImagesLine. A default OK button accepts the dialog. Every label is plain text.
 */
#include "ui/qt/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "ui/common/choices.h"
#include "ui/qt/dialog_units.h"

namespace halvex::qtui {

QIcon AppIcon() {
  return QIcon(QStringLiteral(":/halvex-updater.svg"));
}

CAboutDlg::CAboutDlg(ImageSet images, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Solvaro Updater"));
  const DialogUnits du(font());
  setFixedSize(du.Size(235, 55));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  // The icon's side comes from the style, not from dialog units, so only its top-left corner
  // follows the font.
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(AppIcon().pixmap(side, side));
  icon->setGeometry(du.X(11), du.Y(17), side, side);

  auto* text = new QLabel(QStringLiteral("Halvex Updater Version 1.0"), this);
  text->setObjectName(QStringLiteral("version"));
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setGeometry(du.Rect(40, 10, 119, 8));

  auto* images_line = new QLabel(QString::fromStdString(ImagesLine(images)), this);
  images_line->setObjectName(QStringLiteral("images"));
  images_line->setTextFormat(Qt::PlainText);
  images_line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  images_line->setGeometry(du.Rect(40, 24, 135, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  ok->setGeometry(du.Rect(178, 7, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace halvex::qtui
