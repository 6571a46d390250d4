// How the image view shows large pictures: a JPEG decoded first at the
// reduced size its zoom allows and at full size only when needed, the copy
// scaled per zoom drawing what the on-the-fly scaling draws, the zoom keeping
// the middle of the view, and the operations keeping the zoom.

#include "platform/imageview.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

using namespace trelvane;

namespace {

// Four quadrants of different colours with a one-pixel grid, so placement errors show.
QImage quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            row[x] = right ? (bottom ? qRgb(30, 60, 200) : qRgb(220, 40, 40)) : (bottom ? qRgb(240, 220, 30) : qRgb(40, 180, 60));
        }
    }
    return image;
}

QByteArray jpeg(const QImage &image, QImageIOHandler::Transformation t = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setTransformation(t);
    writer.write(image);
    return bytes;
}

// The JPEG with the size in its frame header replaced.
QByteArray claimingSize(QByteArray bytes, int w, int h)
{
    const int sof = int(bytes.indexOf("\xff\xc0"));
    if (sof < 0)
        return {};
    bytes[sof + 5] = char(h >> 8);
    bytes[sof + 6] = char(h & 0xff);
    bytes[sof + 7] = char(w >> 8);
    bytes[sof + 8] = char(w & 0xff);
    return bytes;
}

int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

class TestImageDisplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void largeJpegStartsReduced_data();
    void largeJpegStartsReduced();
    void zoomBeyondTheReducedSizeDecodesFullSize();
    void thePictureIsAlwaysFullSize();
    void reducedDecodeKeepsTheOrientation();
    void jpegPastTheLimitIsRefused();
    void scaledCopyDrawsWhatScalingOnTheFlyDraws();
    void zoomKeepsTheMiddleOfTheView();
    void operationsKeepTheZoomAndTheMiddle();
};

void TestImageDisplay::largeJpegStartsReduced_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("fitOrPercent"); // 0 fit, else a zoom percent
    QTest::addColumn<bool>("reduced");     // a reduction gives the zoom its pixels: no full decode follows
    QTest::newRow("fit, a quarter is enough") << QSize(600, 400) << 0 << true;
    QTest::newRow("40 %, half is enough") << QSize(600, 400) << 40 << true;
    // No reduction is enough: decoded once, at full size.
    QTest::newRow("60 %") << QSize(600, 400) << 60 << false;
    QTest::newRow("100 %") << QSize(600, 400) << 100 << false;
    QTest::newRow("fit into a large view") << QSize(2400, 1600) << 0 << false;
}

void TestImageDisplay::largeJpegStartsReduced()
{
    QFETCH(QSize, view);
    QFETCH(int, fitOrPercent);
    QFETCH(bool, reduced);
    ImageView v;
    v.resize(view);
    if (fitOrPercent == 0)
        v.zoomToFit();
    else
        v.setZoomPercent(fitOrPercent);
    QVERIFY(v.loadFromData(jpeg(quadrants(2400, 1600))));
    QCOMPARE(v.pictureSize(), QSize(2400, 1600));
    QCOMPARE(v.hasFullSize(), !reduced);
    if (reduced) {
        QTest::qWait(50);
        QVERIFY(!v.hasFullSize());
    }
    if (fitOrPercent == 0)
        QCOMPARE(v.zoomPercent(), std::min(view.width() / 24.0, view.height() / 16.0));
    // What is shown has the quadrants in place.
    const QImage shot = v.grab().toImage();
    const QRectF r = v.imageRect();
    const QPoint topLeft = (r.topLeft() + QPointF(r.width() / 4, r.height() / 4)).toPoint() ;
    const QPoint bottomRight = (r.topLeft() + QPointF(r.width() * 3 / 4, r.height() * 3 / 4)).toPoint();
    if (QRect(QPoint(0, 0), view).contains(topLeft))
        QVERIFY(colourDistance(shot.pixel(topLeft), qRgb(40, 180, 60)) < 40);
    if (QRect(QPoint(0, 0), view).contains(bottomRight))
        QVERIFY(colourDistance(shot.pixel(bottomRight), qRgb(30, 60, 200)) < 40);
}

void TestImageDisplay::zoomBeyondTheReducedSizeDecodesFullSize()
{
    ImageView v;
    v.resize(600, 400);
    v.zoomToFit();
    QVERIFY(v.loadFromData(jpeg(quadrants(2400, 1600))));
    QVERIFY(!v.hasFullSize());
    v.zoomOut(); // still within the reduced size
    v.waitForBackgroundWork();
    QVERIFY(!v.hasFullSize());
    v.setZoomPercent(90);
    v.waitForBackgroundWork();
    QVERIFY(v.hasFullSize());
    QCOMPARE(v.image().size(), QSize(2400, 1600));
}

void TestImageDisplay::thePictureIsAlwaysFullSize()
{
    ImageView v;
    v.resize(600, 400);
    v.zoomToFit();
    QVERIFY(v.loadFromData(jpeg(quadrants(2400, 1600))));
    QVERIFY(!v.hasFullSize());
    const QImage image = v.image();
    QCOMPARE(image.size(), QSize(2400, 1600));
    QVERIFY(colourDistance(image.pixel(2000, 1400), qRgb(30, 60, 200)) < 30);
}

void TestImageDisplay::reducedDecodeKeepsTheOrientation()
{
    // Stored 2400 x 1600 with "turn 90 degrees clockwise": shown 1600 x 2400.
    ImageView v;
    v.resize(400, 600);
    v.zoomToFit();
    QVERIFY(v.loadFromData(jpeg(quadrants(2400, 1600), QImageIOHandler::TransformationRotate90)));
    QVERIFY(!v.hasFullSize());
    QCOMPARE(v.pictureSize(), QSize(1600, 2400));
    const QImage shot = v.grab().toImage();
    const QRectF r = v.imageRect();
    // After the turn the stored top-left (green) quadrant lies top-right.
    const QPoint topRight = (r.topLeft() + QPointF(r.width() * 3 / 4, r.height() / 4)).toPoint();
    QVERIFY(colourDistance(shot.pixel(topRight), qRgb(40, 180, 60)) < 40);
    QCOMPARE(v.image().size(), QSize(1600, 2400));
}

void TestImageDisplay::jpegPastTheLimitIsRefused()
{
    const QByteArray bomb = claimingSize(jpeg(quadrants(64, 48)), 60000, 60000);
    QVERIFY(!bomb.isEmpty());
    ImageView v;
    v.resize(600, 400);
    v.zoomToFit();
    QImage before = quadrants(30, 20);
    v.setImage(before);
    QVERIFY(!v.loadFromData(bomb));
    QCOMPARE(v.pictureSize(), QSize(30, 20));
    QCOMPARE(v.image(), before);
}

void TestImageDisplay::scaledCopyDrawsWhatScalingOnTheFlyDraws()
{
    QImage picture = quadrants(1600, 1200);
    // Fine detail, so a misplaced copy shows.
    for (int y = 0; y < 1200; y += 37)
        for (int x = 0; x < 1600; ++x)
            picture.setPixel(x, y, qRgb(255, 255, 255));
    ImageView v;
    v.resize(500, 400);
    v.setImage(picture);
    v.setZoomPercent(30);
    QVERIFY(!v.hasScaledCopy());
    const QImage onTheFly = v.grab().toImage();
    v.waitForBackgroundWork();
    QVERIFY(v.hasScaledCopy());
    const QImage fromCopy = v.grab().toImage();
    // The copy is drawn in the same place; scaling methods differ a little.
    qint64 total = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 500; ++x)
            total += colourDistance(onTheFly.pixel(x, y), fromCopy.pixel(x, y));
    QVERIFY2(total / (500 * 400) < 25, qPrintable(QString::number(total / (500 * 400))));
    // Black around the picture: 480 x 360 centred in 500 x 400.
    QCOMPARE(fromCopy.pixel(5, 5), qRgb(0, 0, 0));
    QVERIFY(colourDistance(fromCopy.pixel(15, 25), qRgb(40, 180, 60)) < 60);
    // A new zoom drops the copy until the next one is made.
    v.zoomIn();
    QVERIFY(!v.hasScaledCopy());
    v.waitForBackgroundWork();
    QVERIFY(v.hasScaledCopy());
}

void TestImageDisplay::zoomKeepsTheMiddleOfTheView()
{
    ImageView v;
    v.resize(400, 300);
    v.setImage(quadrants(2000, 1500));
    v.setZoomPercent(100);
    v.setPan(QPointF(700, 300));
    const QPointF middle(200, 150);
    const QPointF before = v.viewToImage(middle);
    v.zoomIn();
    QVERIFY((v.viewToImage(middle) - before).manhattanLength() < 1.5);
    v.setZoomPercent(300);
    QVERIFY((v.viewToImage(middle) - before).manhattanLength() < 1.5);
}

void TestImageDisplay::operationsKeepTheZoomAndTheMiddle()
{
    ImageView v;
    v.resize(400, 300);
    v.setImage(quadrants(2000, 1000));
    v.setZoomPercent(50);
    v.setPan(QPointF(100, 100));
    const QPointF before = v.viewToImage(QPointF(200, 150)); // (600, 500)
    v.apply(ImageView::Operation::Rotate90);
    QCOMPARE(v.zoomPercent(), 50.0);
    QCOMPARE(v.pictureSize(), QSize(1000, 2000));
    // The same picture point, turned, stays in the middle: (x, y) -> (h - y, x).
    const QPointF after = v.viewToImage(QPointF(200, 150));
    QVERIFY2((after - QPointF(1000 - before.y(), before.x())).manhattanLength() < 2.5,
             qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
}

QTEST_MAIN(TestImageDisplay)
#include "tst_imagedisplay.moc"
