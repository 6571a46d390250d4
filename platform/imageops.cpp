#include "platform/imageops.h"

#include <QThread>
#include <cstdlib>
#include <sys/mman.h>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <vector>

namespace trelvane::ImageOps {

namespace {

constexpr int Tile = 64;

// Runs `work(first, last)` over bands covering rows [0, rows), in parallel.
template <typename Work>
void inBands(int rows, int bandRows, Work work)
{
    std::vector<int> starts;
    for (int y = 0; y < rows; y += bandRows)
        starts.push_back(y);
    if (starts.size() <= 1) {
        work(0, rows);
        return;
    }
    QtConcurrent::blockingMap(starts, [&](int first) { work(first, std::min(rows, first + bandRows)); });
}

int bandFor(int rows)
{
    const int parts = std::max(1, QThread::idealThreadCount()) * 4;
    return std::max(Tile, ((rows + parts - 1) / parts + Tile - 1) / Tile * Tile);
}

// Rows reached through one pointer taken before the work is spread: a shared
// picture is detached once, on the calling thread, never by the workers.
struct Rows {
    uchar *base;
    qsizetype bytesPerLine;
    explicit Rows(QImage &image) : base(image.bits()), bytesPerLine(image.bytesPerLine()) {}
    quint32 *operator[](int y) const { return reinterpret_cast<quint32 *>(base + y * bytesPerLine); }
};

struct ConstRows {
    const uchar *base;
    qsizetype bytesPerLine;
    explicit ConstRows(const QImage &image) : base(image.constBits()), bytesPerLine(image.bytesPerLine()) {}
    const quint32 *operator[](int y) const { return reinterpret_cast<const quint32 *>(base + y * bytesPerLine); }
};

// A picture of `w` x `h` 32-bit pixels. A large one goes into memory asked for
// in huge pages: a fresh buffer of a photograph's size is otherwise mostly
// the cost of faulting in its tens of thousands of small pages.
QImage blank(int w, int h, QImage::Format format)
{
    constexpr size_t Huge = size_t(2) << 20;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (bytes < 4 * Huge)
        return QImage(w, h, format);
    const size_t rounded = (bytes + Huge - 1) / Huge * Huge;
    void *memory = std::aligned_alloc(Huge, rounded);
    if (!memory)
        return {};
    madvise(memory, rounded, MADV_HUGEPAGE); // a hint; without it the pages are small
    return QImage(static_cast<uchar *>(memory), w, h, qsizetype(w) * 4, format, [](void *m) { std::free(m); }, memory);
}

} // namespace

QImage drawable(QImage image)
{
    if (image.isNull())
        return image;
    if (image.hasAlphaChannel()) {
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
    } else if (image.format() != QImage::Format_RGB32) {
        image.convertTo(QImage::Format_RGB32);
    }
    return image;
}

QImage quarterTurn(const QImage &image, bool clockwise)
{
    const int w = image.width();
    const int h = image.height();
    QImage turned = blank(h, w, image.format());
    if (turned.isNull())
        return {};
    const qsizetype stride = turned.bytesPerLine() / 4;
    quint32 *out = reinterpret_cast<quint32 *>(turned.bits());
    const ConstRows rows(image);
    // Tiles of the source, so both pictures are walked in cache-sized blocks.
    inBands(h, bandFor(h), [&](int first, int last) {
        for (int ty = first; ty < last; ty += Tile) {
            const int ey = std::min(last, ty + Tile);
            for (int tx = 0; tx < w; tx += Tile) {
                const int ex = std::min(w, tx + Tile);
                for (int y = ty; y < ey; ++y) {
                    const quint32 *in = rows[y];
                    if (clockwise) {
                        // (x, y) goes to (h - 1 - y, x)
                        quint32 *column = out + (h - 1 - y);
                        for (int x = tx; x < ex; ++x)
                            column[x * stride] = in[x];
                    } else {
                        // (x, y) goes to (y, w - 1 - x)
                        quint32 *column = out + y;
                        for (int x = tx; x < ex; ++x)
                            column[(w - 1 - x) * stride] = in[x];
                    }
                }
            }
        }
    });
    turned.setDevicePixelRatio(image.devicePixelRatio());
    return turned;
}

void mirror(QImage &image, bool horizontally, bool vertically)
{
    const int w = image.width();
    const int h = image.height();
    if (image.isNull() || (!horizontally && !vertically))
        return;
    const Rows rows(image);
    if (!vertically) {
        inBands(h, bandFor(h), [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                quint32 *r = rows[y];
                std::reverse(r, r + w);
            }
        });
        return;
    }
    // Row y trades places with row h - 1 - y (reversed too for a half turn).
    const int pairs = h / 2;
    inBands(pairs, bandFor(pairs), [&](int first, int last) {
        std::vector<quint32> keep(static_cast<size_t>(w));
        for (int y = first; y < last; ++y) {
            quint32 *top = rows[y];
            quint32 *bottom = rows[h - 1 - y];
            std::copy(top, top + w, keep.begin());
            if (horizontally) {
                std::reverse_copy(bottom, bottom + w, top);
                std::reverse_copy(keep.begin(), keep.end(), bottom);
            } else {
                std::copy(bottom, bottom + w, top);
                std::copy(keep.begin(), keep.end(), bottom);
            }
        }
    });
    if (horizontally && h % 2 == 1) {
        quint32 *middle = rows[h / 2];
        std::reverse(middle, middle + w);
    }
}

void grayscale(QImage &image)
{
    const int w = image.width();
    const Rows rows(image);
    inBands(image.height(), bandFor(image.height()), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            quint32 *r = rows[y];
            for (int x = 0; x < w; ++x) {
                const QRgb p = r[x];
                const int g = qGray(p); // premultiplied grey stays valid: g <= max channel <= alpha
                r[x] = qRgba(g, g, g, qAlpha(p));
            }
        }
    });
}

void invert(QImage &image)
{
    if (image.format() == QImage::Format_RGB32) {
        const int w = image.width();
        const Rows rows(image);
        inBands(image.height(), bandFor(image.height()), [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                quint32 *r = rows[y];
                for (int x = 0; x < w; ++x)
                    r[x] ^= 0x00ffffffu;
            }
        });
        return;
    }
    image.invertPixels(); // premultiplied colours need the un-premultiplied round trip
}

} // namespace trelvane::ImageOps
