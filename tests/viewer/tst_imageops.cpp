// The whole-picture operations on pictures large enough to be split into
// bands, pixel for pixel against the plain single-threaded result.

#include "platform/imageops.h"

#include <QtTest>

using namespace trelvane;

namespace {
// Fills every pixel from a linear congruential sequence with a fixed start, so each run tests the
// same pixels. For RGB32 the top byte is forced to 0xff, keeping the pixels opaque as that format
// requires. Other formats keep random alpha, which the final conversion premultiplies for
// ARGB32_Premultiplied.
QImage noise(int w, int h, QImage::Format format)
{
    QImage image(w, h, QImage::Format_ARGB32);
    quint32 seed = 99;
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = format == QImage::Format_RGB32 ? (seed | 0xff000000u) : seed;
        }
    }
    return image.convertToFormat(format);
}

// The reference result, built with QImage's own transforms. The operation numbers match the row
// names in matchesThePlainResult_data, from 0 for turning right to 6 for grey.
QImage expected(const QImage &in, int operation)
{
    switch (operation) {
    // rotate(90) turns clockwise, since image y runs down.
    case 0: return in.transformed(QTransform().rotate(90));
    case 1: return in.transformed(QTransform().rotate(270));
    case 2: return in.mirrored(true, true);
    case 3: return in.mirrored(true, false);
    case 4: return in.mirrored(false, true);
    case 5: {
        QImage out = in;
        out.invertPixels();
        return out;
    }
    // Grey replaces each colour channel with qGray of the pixel and keeps its alpha.
    default: {
        QImage out = in.copy();
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = reinterpret_cast<const QRgb *>(out.constScanLine(y))[x];
                const int g = qGray(p);
                reinterpret_cast<QRgb *>(out.scanLine(y))[x] = qRgba(g, g, g, qAlpha(p));
            }
        return out;
    }
    }
}

// Takes the picture by value: mirror, invert and grayscale change it in place, so the caller's
// input stays untouched for the reference. The two quarter turns return a new picture.
QImage applied(QImage image, int operation)
{
    switch (operation) {
    case 0: return ImageOps::quarterTurn(image, true);
    case 1: return ImageOps::quarterTurn(image, false);
    case 2: ImageOps::mirror(image, true, true); break;
    case 3: ImageOps::mirror(image, true, false); break;
    case 4: ImageOps::mirror(image, false, true); break;
    case 5: ImageOps::invert(image); break;
    default: ImageOps::grayscale(image); break;
    }
    return image;
}
} // namespace

class TestImageOps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesThePlainResult_data();
    void matchesThePlainResult();
};

void TestImageOps::matchesThePlainResult_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    const char *names[] = {"turn right", "turn left", "half turn", "mirror across", "mirror down", "invert", "grey"};
    for (int op = 0; op < 7; ++op) {
        // Three shapes per operation: 517 x 301 opaque, a tall 67 x 1001 one with premultiplied
        // alpha, and a single row of 90.
        QTest::addRow("%s, odd sizes, opaque", names[op]) << op << QSize(517, 301) << int(QImage::Format_RGB32);
        QTest::addRow("%s, tall, with alpha", names[op]) << op << QSize(67, 1001) << int(QImage::Format_ARGB32_Premultiplied);
        QTest::addRow("%s, one row", names[op]) << op << QSize(90, 1) << int(QImage::Format_RGB32);
    }
    // Large enough for the turned picture to be placed in huge pages.
    QTest::newRow("turn right, large") << 0 << QSize(2100, 1100) << int(QImage::Format_RGB32);
    QTest::newRow("turn left, large") << 1 << QSize(2100, 1100) << int(QImage::Format_RGB32);
}

void TestImageOps::matchesThePlainResult()
{
    QFETCH(int, operation);
    QFETCH(QSize, size);
    QFETCH(int, format);
    const QImage in = noise(size.width(), size.height(), QImage::Format(format));
    const QImage want = expected(in, operation);
    const QImage got = applied(in, operation);
    // Size and format are checked first, so the row comparison below stays within both pictures.
    QCOMPARE(got.size(), want.size());
    QCOMPARE(got.format(), want.format());
    for (int y = 0; y < got.height(); ++y) {
        // Compares width x 4 bytes per row, since every tested format has 4 bytes per pixel, so
        // any padding at the end of a row is ignored. The first differing row is named.
        if (memcmp(got.constScanLine(y), want.constScanLine(y), size_t(got.width()) * 4) != 0)
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
}

QTEST_APPLESS_MAIN(TestImageOps)
#include "tst_imageops.moc"
