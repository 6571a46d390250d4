/*
 * Gives the lens its whole-number geometry. isqrt starts from a table of 16·√i for i below 256,
 * refines large inputs with Newton steps and lowers the result by one where needed. outsideDisc
 * compares that root of a pixel's squared distance with Half, and maskDisc zeroes each pixel it
 * rejects. State holds the square's corner and the grab offset that press records and move uses
 * until release.
 */
#include "viewer/core/lens.h"

#include <array>
#include <cmath>

namespace trelvane::Lens {

namespace {

// T[i] = floor(16 * sqrt(i)), filled once on first use.
const std::array<quint8, 256> &table()
{
    static const std::array<quint8, 256> t = [] {
        std::array<quint8, 256> values{};
        for (int i = 0; i < 256; ++i) {
            // Whole-number floor of 16 * sqrt(i) = floor(sqrt(256 * i)).
            int r = 0;
            while ((r + 1) * (r + 1) <= 256 * i)
                ++r;
            values[size_t(i)] = quint8(r);
        }
        return values;
    }();
    return t;
}

// n / e rounded to the nearest whole number, halves away from zero (n, e > 0).
qint32 roundedQuotient(qint32 n, qint32 e) { return qint32((2 * qint64(n) + e) / (2 * qint64(e))); }

// One rounded Newton step: n = 100000 with e = 314 gives (314 + 1 + 318) / 2 = 316, and 316² =
// 99856 ≤ n.
qint32 refine(qint32 n, qint32 e) { return (e + 1 + roundedQuotient(n, e)) / 2; }

// Lowers by at most one, so every caller must pass r or r + 1.
qint32 lowered(qint32 n, qint32 e) { return qint64(e) * e > n ? e - 1 : e; }

} // namespace

int isqrt(qint32 n)
{
    const auto &t = table();
    if (n < 0)
        return -1;
    if (n < 256)
        return t[size_t(n)] / 16;
    if (n < 1024)
        return lowered(n, (t[size_t(n >> 2)] >> 3) + 1);
    if (n < 4096)
        return lowered(n, (t[size_t(n >> 4)] >> 2) + 1);
    if (n < 16384)
        return lowered(n, (t[size_t(n >> 6)] >> 1) + 1);
    if (n < 65536)
        return lowered(n, t[size_t(n >> 8)] + 1);
    qint32 e;
    int steps = 1;
    // Each band shifts n into the table's 0..255 range and scales the entry back up; one Newton
    // step follows, two from 2^24 on.
    if (n < (1 << 18))
        e = t[size_t(n >> 10)] << 1;
    else if (n < (1 << 20))
        e = t[size_t(n >> 12)] << 2;
    else if (n < (1 << 22))
        e = t[size_t(n >> 14)] << 3;
    else if (n < (1 << 24))
        e = t[size_t(n >> 16)] << 4;
    else {
        steps = 2;
        if (n < (1 << 26))
            e = t[size_t(n >> 18)] << 5;
        else if (n < (1 << 28))
            e = t[size_t(n >> 20)] << 6;
        else
            e = t[size_t(n >> 22)] << 7;
    }
    for (int i = 0; i < steps; ++i)
        e = refine(n, e);
    return lowered(n, e);
}

bool outsideDisc(int x, int y)
{
    const int dx = x - Half;
    const int dy = y - Half;
    // Pixel (0, 0): 75² + 75² = 11250, root 106 > 75, so it is cleared; pixel (75, 0): root 75, so
    // it is kept.
    return isqrt(dx * dx + dy * dy) > Half;
}

void maskDisc(uchar *bits, qsizetype bytesPerLine)
{
    for (int y = 0; y < Size; ++y) {
        auto *row = reinterpret_cast<quint32 *>(bits + y * bytesPerLine);
        for (int x = 0; x < Size; ++x) {
            if (outsideDisc(x, y))
                row[x] = 0;
        }
    }
}

double scale(double magnification) { return std::pow(2.0, magnification / 10.0); }

void State::place(const QSize &view) { pos = QPoint((view.width() - Size) / 2, (view.height() - Size) / 2); }

bool State::isOver(const QPoint &mouse) const
{
    return pos.x() <= mouse.x() && mouse.x() <= pos.x() + Size && pos.y() <= mouse.y() && mouse.y() <= pos.y() + Size;
}

bool State::press(const QPoint &mouse)
{
    if (!isOver(mouse))
        return false;
    dragging = true;
    grab = mouse - pos;
    return true;
}

bool State::move(const QPoint &mouse, const QSize &view)
{
    if (!dragging)
        return false;
    int x = mouse.x() - grab.x();
    int y = mouse.y() - grab.y();
    // The centre, pos + Half, stays within 0..width and 0..height: an x past width − Half is set
    // to width − Half, which puts the centre on the right edge.
    if (x < -Half)
        x = -Half;
    if (x + Size > view.width() + Half)
        x = view.width() - Half;
    if (y < -Half)
        y = -Half;
    if (y + Size > view.height() + Half)
        y = view.height() - Half;
    pos = QPoint(x, y);
    return true;
}

} // namespace trelvane::Lens
