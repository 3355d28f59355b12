/*
 * Derives the base width and height that the dialog-unit conversions scale.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>

namespace halvex::qtui {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Averages the 52 letters with rounding: 364 px gives 364/26 = 14, then (14 + 1)/2 = 7.
  base_width_ = (letters / 26 + 1) / 2;
  base_height_ = metrics.height();
}

}  // namespace halvex::qtui
