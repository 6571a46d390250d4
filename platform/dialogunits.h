#pragma once
// Dialog units to pixels, the way window sizes are given in dialog units:
// from the window font, x = units * average character width / 4 and
// y = units * character height / 8.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace trelvane {

class DialogUnits {
public:
    explicit DialogUnits(const QFont &font);
    int x(int units) const;
    int y(int units) const;
    QPoint point(int x, int y) const { return {this->x(x), this->y(y)}; }
    QSize size(int w, int h) const { return {x(w), y(h)}; }
    QRect rect(int x, int y, int w, int h) const { return {point(x, y), size(w, h)}; }

private:
    int m_charWidth;  // average character width in pixels
    int m_charHeight; // character height in pixels
};

// A window font by its family name and size in points; fontconfig picks the
// installed face that stands in for the family.
QFont designFont(const QString &family, int pointSize = 8);

} // namespace trelvane
