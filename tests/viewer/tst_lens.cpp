// The lens arithmetic: the whole-number square root, the disc mask, the
// magnification, the placement and the drag limits.

#include "viewer/core/lens.h"

#include <QImage>
#include <QtTest>
#include <cmath>

using namespace trelvane;

class TestLens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isqrtKnownValues_data();
    void isqrtKnownValues();
    void isqrtIsTheFloorOfTheRootEverywhere();
    void disc_data();
    void disc();
    void maskClearsExactlyTheCorners();
    void scale_data();
    void scale();
    void placedInTheMiddle_data();
    void placedInTheMiddle();
    void dragKeepsTheCentreInTheView_data();
    void dragKeepsTheCentreInTheView();
    void pressStartsADragOnlyOnTheSquare_data();
    void pressStartsADragOnlyOnTheSquare();
};

// Negative inputs give -1 and the others the floor of the root. For example, 5775 gives 75 because
// 76² = 5776, and (1 << 30) - 1 gives 32767 because 32768² = 2^30.
void TestLens::isqrtKnownValues_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("root");
    const struct {
        int n, root;
    } rows[] = {{-1, -1}, {-5000, -1}, {0, 0}, {1, 1}, {3, 1}, {4, 2}, {255, 15}, {256, 16}, {1023, 31},
                {1024, 32}, {5775, 75}, {5776, 76}, {11250, 106}, {65535, 255}, {65536, 256},
                {(1 << 30) - 1, 32767}, {(1 << 28), 16384}, {(1 << 24) - 1, 4095}};
    for (const auto &r : rows)
        QTest::addRow("%d", r.n) << r.n << r.root;
}

void TestLens::isqrtKnownValues()
{
    QFETCH(int, n);
    QFETCH(int, root);
    QCOMPARE(Lens::isqrt(n), root);
}

void TestLens::isqrtIsTheFloorOfTheRootEverywhere()
{
    // Every n below 2^20, then both sides of every square and a spread of
    // values up to 2^30.
    auto expect = [](qint64 n) {
        // The double root can be one off for large n, so r is moved down while r² exceeds n and up
        // while (r + 1)² still fits. qint64 keeps (r + 1)² from overflowing.
        qint64 r = qint64(std::sqrt(double(n)));
        while (r * r > n)
            --r;
        while ((r + 1) * (r + 1) <= n)
            ++r;
        return int(r);
    };
    // Exhaustive below 2^20, about a million values.
    for (qint32 n = 0; n < (1 << 20); ++n) {
        if (Lens::isqrt(n) != expect(n))
            QFAIL(qPrintable(QStringLiteral("isqrt(%1) = %2").arg(n).arg(Lens::isqrt(n))));
    }
    // k starts at 1024, whose square 2^20 is where the exhaustive pass stops. For each square it
    // tries one below, the square itself and k above, each kept below 2^30.
    for (qint64 k = 1024; k * k < (qint64(1) << 30); ++k) {
        for (qint64 n : {k * k - 1, k * k, k * k + k}) {
            if (n < (qint64(1) << 30) && Lens::isqrt(qint32(n)) != expect(n))
                QFAIL(qPrintable(QStringLiteral("isqrt(%1) = %2").arg(n).arg(Lens::isqrt(qint32(n)))));
        }
    }
    // A fixed stride through the rest of the range up to 2^30.
    for (qint64 n = 1 << 20; n < (qint64(1) << 30); n += 9973) {
        if (Lens::isqrt(qint32(n)) != expect(n))
            QFAIL(qPrintable(QStringLiteral("isqrt(%1) = %2").arg(n).arg(Lens::isqrt(qint32(n)))));
    }
}

void TestLens::disc_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<bool>("cleared");
    // A pixel is cleared exactly when its squared distance from (75, 75) reaches 5776 = 76², the
    // rule maskClearsExactlyTheCorners checks. The left and top edges, at 75² = 5625, stay.
    QTest::newRow("centre") << QPoint(75, 75) << false;
    QTest::newRow("right edge, distance 74") << QPoint(149, 75) << false;
    QTest::newRow("left edge, distance 75") << QPoint(0, 75) << false;
    QTest::newRow("top edge, distance 75") << QPoint(75, 0) << false;
    QTest::newRow("corner") << QPoint(0, 0) << true;
    QTest::newRow("far corner") << QPoint(149, 149) << true;
    // 53^2 + 53^2 = 5618 (root 74) stays; 54^2 + 54^2 = 5832 (root 76) goes.
    QTest::newRow("diagonal inside") << QPoint(22, 22) << false;
    QTest::newRow("diagonal outside") << QPoint(21, 21) << true;
}

void TestLens::disc()
{
    QFETCH(QPoint, pixel);
    QFETCH(bool, cleared);
    QCOMPARE(Lens::outsideDisc(pixel.x(), pixel.y()), cleared);
}

void TestLens::maskClearsExactlyTheCorners()
{
    // An opaque fill, so kept pixels keep a known value and cleared ones read as 0, fully
    // transparent.
    QImage image(Lens::Size, Lens::Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(200, 100, 50, 255));
    // maskDisc gets the raw pixel bytes and the row stride, not the image.
    Lens::maskDisc(image.bits(), image.bytesPerLine());
    int kept = 0;
    for (int y = 0; y < Lens::Size; ++y) {
        for (int x = 0; x < Lens::Size; ++x) {
            const int d2 = (x - 75) * (x - 75) + (y - 75) * (y - 75);
            const QRgb p = image.pixel(x, y);
            if (d2 >= 5776) {
                QCOMPARE(p, QRgb(0));
            } else {
                QCOMPARE(p, qRgba(200, 100, 50, 255));
                ++kept;
            }
        }
    }
    // Roughly the area of a disc of radius 75.5.
    QVERIFY(std::abs(kept - int(M_PI * 75.5 * 75.5)) < 300);
}

void TestLens::scale_data()
{
    QTest::addColumn<double>("magnification");
    QTest::addColumn<double>("scale");
    // Each row fits scale = 2^(magnification / 10): 15 gives 2^1.5 = √8 ≈ 2.828, and 25 gives
    // 2^2.5 ≈ 5.656854.
    QTest::newRow("slider start") << 10.0 << 2.0;
    QTest::newRow("15") << 15.0 << std::sqrt(8.0);
    QTest::newRow("20") << 20.0 << 4.0;
    QTest::newRow("slider end") << 25.0 << 5.656854;
}

void TestLens::scale()
{
    QFETCH(double, magnification);
    QFETCH(double, scale);
    // The tolerance covers the rounding of 5.656854.
    QVERIFY2(std::abs(Lens::scale(magnification) - scale) < 1e-5, qPrintable(QString::number(Lens::scale(magnification))));
}

void TestLens::placedInTheMiddle_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QPoint>("pos");
    // The 150-pixel lens square is placed at half the room left over, with integer division: 801 x
    // 451 leaves 651 x 301, giving (325, 150).
    QTest::newRow("even") << QSize(800, 600) << QPoint(325, 225);
    QTest::newRow("odd") << QSize(801, 451) << QPoint(325, 150);
    QTest::newRow("as large as the lens") << QSize(150, 150) << QPoint(0, 0);
}

void TestLens::placedInTheMiddle()
{
    QFETCH(QSize, view);
    QFETCH(QPoint, pos);
    Lens::State lens;
    lens.place(view);
    QCOMPARE(lens.pos, pos);
}

void TestLens::dragKeepsTheCentreInTheView_data()
{
    QTest::addColumn<QPoint>("grabAt");  // press, in the view
    QTest::addColumn<QPoint>("moveTo");  // then the mouse moves here
    QTest::addColumn<QPoint>("pos");     // lens top-left afterwards
    // View 800 x 600, lens at (325, 225), grabbed 10 px into it.
    QTest::newRow("plain move") << QPoint(335, 235) << QPoint(110, 60) << QPoint(100, 50);
    // The top-left is clamped to -75 through 725 across and -75 through 525 down. This keeps the
    // centre, 75 in from the corner, between 0 and the view's width and height: (-500, 300) gives
    // x -510 clamped to -75, and y 290.
    QTest::newRow("far left") << QPoint(335, 235) << QPoint(-500, 300) << QPoint(-75, 290);
    QTest::newRow("far right") << QPoint(335, 235) << QPoint(5000, 300) << QPoint(725, 290);
    QTest::newRow("far up") << QPoint(335, 235) << QPoint(300, -900) << QPoint(290, -75);
    QTest::newRow("far down") << QPoint(335, 235) << QPoint(300, 9000) << QPoint(290, 525);
    // 735 - 10 = 725 lands on the limit itself, so no clamping shows.
    QTest::newRow("exactly on the right limit") << QPoint(335, 235) << QPoint(735, 300) << QPoint(725, 290);
}

void TestLens::dragKeepsTheCentreInTheView()
{
    QFETCH(QPoint, grabAt);
    QFETCH(QPoint, moveTo);
    QFETCH(QPoint, pos);
    const QSize view(800, 600);
    Lens::State lens;
    lens.place(view);
    QVERIFY(lens.press(grabAt));
    QCOMPARE(lens.grab, QPoint(10, 10));
    QVERIFY(lens.move(moveTo, view));
    QCOMPARE(lens.pos, pos);
    // The centre never leaves the view.
    QVERIFY(lens.centre().x() >= 0 && lens.centre().x() <= view.width());
    QVERIFY(lens.centre().y() >= 0 && lens.centre().y() <= view.height());
    // After release, a move reports false and leaves the lens where it was.
    lens.release();
    QVERIFY(!lens.move(QPoint(0, 0), view));
    QCOMPARE(lens.pos, pos);
}

void TestLens::pressStartsADragOnlyOnTheSquare_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("drags");
    // Lens at (100, 50).
    QTest::newRow("top-left corner") << QPoint(100, 50) << true;
    QTest::newRow("right bound, included") << QPoint(250, 120) << true;
    QTest::newRow("bottom bound, included") << QPoint(120, 200) << true;
    QTest::newRow("just right of it") << QPoint(251, 120) << false;
    QTest::newRow("just left of it") << QPoint(99, 120) << false;
    QTest::newRow("just below it") << QPoint(120, 201) << false;
}

void TestLens::pressStartsADragOnlyOnTheSquare()
{
    QFETCH(QPoint, press);
    QFETCH(bool, drags);
    Lens::State lens;
    lens.pos = QPoint(100, 50);
    // The return value and the dragging flag must agree, for hits and misses alike.
    QCOMPARE(lens.press(press), drags);
    QCOMPARE(lens.dragging, drags);
}

QTEST_APPLESS_MAIN(TestLens)
#include "tst_lens.moc"
