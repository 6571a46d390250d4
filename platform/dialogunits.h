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

// A window font by its family name and size in points. The classic Windows
// sans-serif families map to Liberation Sans, whose metrics match them, so
// dialog units come out at their intended size.
QFont designFont(const QString &family, int pointSize = 8);

} // namespace trelvane
