// Dialog units: the Windows dialog templates place every control in units of
// the dialog font (a quarter of its average character width across, an
// eighth of its height down). Laying the Qt dialogs out in the same units
// keeps their proportions with whatever font the desktop uses.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace halvex::qtui {

class DialogUnits {
 public:
  // Measures `font` the way Windows measures a dialog font: the average width
  // of the 52 Latin letters, rounded, and the line height.
  explicit DialogUnits(const QFont& font);

  int X(int units) const { return (units * base_width_ + 2) / 4; }
  int Y(int units) const { return (units * base_height_ + 4) / 8; }
  // A rectangle given in dialog units, in pixels.
  QRect Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
  }
  QSize Size(int width, int height) const { return QSize(X(width), Y(height)); }

 private:
  int base_width_;
  int base_height_;
};

}  // namespace halvex::qtui
