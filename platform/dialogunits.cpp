/*
 * Converts dialog units to pixels from a font's average Latin letter width and line height.
 */
#include "platform/dialogunits.h"

#include <QFontMetrics>

namespace trelvane {

DialogUnits::DialogUnits(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The classic average width: the width of the 52 Latin letters, averaged and rounded.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // For a 312-pixel letter string, (312 / 26 + 1) / 2 = 6 pixels per character.
    m_charWidth = qMax(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    m_charHeight = qMax(1, metrics.height());
}

// With width 6, x(4) = (24 + 2) / 4 = 6 pixels, rounding to the nearest pixel.
int DialogUnits::x(int units) const { return (units * m_charWidth + 2) / 4; }

int DialogUnits::y(int units) const { return (units * m_charHeight + 4) / 8; }

QFont designFont(const QString &family, int pointSize)
{
    QFont font(family, pointSize);
    font.setStyleHint(family.contains(QLatin1String("Courier")) ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

} // namespace trelvane
