/*
 * Tries pixel sizes downwards from the wanted height until the measured line height fits, going no
 * lower than 2.
 */
#include "app/widgets/design_font.h"

#include <QFontMetrics>

namespace nabor {

QFont DesignFont(int pixel_height) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  for (int size = pixel_height; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= pixel_height) break;
  }
  return font;
}

}  // namespace nabor
