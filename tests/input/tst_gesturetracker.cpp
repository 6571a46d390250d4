// Gesture recognition as plain logic: the directions of single moves and the
// digits of whole drawn paths.

#include "input/core/gesturetracker.h"

#include <QtTest>

using namespace trelvane;

namespace {
// Draws a path: the mouse visits every corner, moving in small steps the way
// a real mouse reports its motion.
QString draw(const QList<QPoint> &corners, int step = 4)
{
    // The tracker is placed on the first corner before begin(), so the path starts there and no
    // stroke leads to it.
    GestureTracker tracker;
    tracker.moveTo(corners.first());
    tracker.begin();
    QPoint at = corners.first();
    for (qsizetype i = 1; i < corners.size(); ++i) {
        const QPoint to = corners[i];
        const QPoint d = to - at;
        // The number of moves for one stroke is its longer side divided by step, and at least one:
        // a stroke of (0,-60) at step 4 gives 15 moves of 4 pixels, and (15,10) gives 3.
        const int n = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / step);
        for (int k = 1; k <= n; ++k)
            tracker.moveTo(at + d * k / n);
        at = to;
    }
    // A path that was never started gets a marker no gesture can equal, so it fails the comparison
    // instead of passing as an empty gesture.
    if (!tracker.end())
        return QStringLiteral("<not drawing>");
    return tracker.gesture();
}
} // namespace

class TestGestureTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void direction_data();
    void direction();
    void paths_data();
    void paths();
    void singleStepDroppedOnTurn();
    void atMostTenDigits();
    void releaseWithoutPressIsNoGesture();
};

// From these rows: a move whose longer side is under 20 is no step. It is diagonal when the
// shorter side is at least half the longer one, so (30,20) is diagonal (20 ≥ 15) but (30,10) is
// not. Digits follow the numeric keypad, with y growing downward.
void TestGestureTracker::direction_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<int>("digit");
    QTest::newRow("(30,10) right") << QPoint(30, 10) << 6;
    QTest::newRow("(30,20) diagonal") << QPoint(30, 20) << 3;
    QTest::newRow("(10,30) down") << QPoint(10, 30) << 2;
    QTest::newRow("(19,19) no step") << QPoint(19, 19) << 0;
    QTest::newRow("(-19,5) no step") << QPoint(-19, 5) << 0;
    QTest::newRow("(20,0) right, the least step") << QPoint(20, 0) << 6;
    QTest::newRow("(-30,-10) left") << QPoint(-30, -10) << 4;
    QTest::newRow("(0,-20) up") << QPoint(0, -20) << 8;
    QTest::newRow("(-25,-25) up-left") << QPoint(-25, -25) << 7;
    QTest::newRow("(25,-25) up-right") << QPoint(25, -25) << 9;
    QTest::newRow("(-25,25) down-left") << QPoint(-25, 25) << 1;
    // Halves round away from zero: half of 21 is 11.
    QTest::newRow("(10,21) down") << QPoint(10, 21) << 2;
    QTest::newRow("(11,21) diagonal") << QPoint(11, 21) << 3;
    QTest::newRow("(10,-21) up") << QPoint(10, -21) << 8;
    QTest::newRow("(-21,-10) left") << QPoint(-21, -10) << 4;
    QTest::newRow("(-21,-11) diagonal") << QPoint(-21, -11) << 7;
}

void TestGestureTracker::direction()
{
    QFETCH(QPoint, move);
    QFETCH(int, digit);
    QCOMPARE(GestureTracker::direction(move.x(), move.y()), digit);
}

void TestGestureTracker::paths_data()
{
    QTest::addColumn<QList<QPoint>>("corners");
    QTest::addColumn<QString>("gesture");
    const QPoint o(200, 200);
    // The digits are the keypad directions of the strokes in order, with 8 for up and 6 for right.
    QTest::newRow("up then right: 86") << QList<QPoint>{o, o + QPoint(0, -60), o + QPoint(60, -60)} << u"86"_qs;
    QTest::newRow("up then left: 84") << QList<QPoint>{o, o + QPoint(0, -60), o + QPoint(-60, -60)} << u"84"_qs;
    QTest::newRow("up, left, down: 842")
        << QList<QPoint>{o, o + QPoint(0, -60), o + QPoint(-60, -60), o + QPoint(-60, 0)} << u"842"_qs;
    QTest::newRow("right only") << QList<QPoint>{o, o + QPoint(100, 5)} << u"6"_qs;
    QTest::newRow("a slanted stroke") << QList<QPoint>{o, o + QPoint(80, 80)} << u"3"_qs;
    QTest::newRow("too short") << QList<QPoint>{o, o + QPoint(15, 10)} << QString();
    // The strokes are right (6), then (-60,60) down-left (1), then right (6), then (-60,-60) back
    // up-left (7).
    QTest::newRow("about: 6167")
        << QList<QPoint>{o, o + QPoint(60, 0), o + QPoint(0, 60), o + QPoint(60, 60), o + QPoint(0, 0)} << u"6167"_qs;
    // The 5-pixel sideways move is shorter than one step, so the two upward strokes read as a
    // single 8.
    QTest::newRow("a wobble of under a step does not count")
        << QList<QPoint>{o, o + QPoint(0, -60), o + QPoint(5, -60), o + QPoint(5, -120)} << u"8"_qs;
}

void TestGestureTracker::paths()
{
    QFETCH(QList<QPoint>, corners);
    QFETCH(QString, gesture);
    QCOMPARE(draw(corners), gesture);
}

void TestGestureTracker::singleStepDroppedOnTurn()
{
    // Up 25 pixels reported as one move (one step), then right 60: "6".
    GestureTracker tracker;
    tracker.moveTo(QPoint(100, 100));
    tracker.begin();
    tracker.moveTo(QPoint(100, 75));
    // While drawing, the lone step already counts as a digit.
    QCOMPARE(tracker.gesture(), u"8"_qs);
    // There are 15 moves of 4 pixels, 60 to the right in all. After this turn, the one-step upward
    // stroke no longer shows in the gesture.
    for (int x = 104; x <= 160; x += 4)
        tracker.moveTo(QPoint(x, 75));
    QVERIFY(tracker.end());
    QCOMPARE(tracker.gesture(), u"6"_qs);
}

void TestGestureTracker::atMostTenDigits()
{
    // Twelve strokes alternating right and down, each of several steps.
    QList<QPoint> corners{QPoint(0, 0)};
    for (int i = 0; i < 12; ++i)
        corners.append(corners.last() + (i % 2 == 0 ? QPoint(60, 0) : QPoint(0, 60)));
    const QString gesture = draw(corners);
    // The gesture stops at MaxDigits, and the expected string shows that this is ten.
    QCOMPARE(gesture.size(), GestureTracker::MaxDigits);
    QCOMPARE(gesture, u"6262626262"_qs);
}

void TestGestureTracker::releaseWithoutPressIsNoGesture()
{
    // Moves without begin() record nothing, so end() reports false and the gesture stays empty.
    GestureTracker tracker;
    tracker.moveTo(QPoint(0, 0));
    tracker.moveTo(QPoint(100, 0));
    QVERIFY(!tracker.end());
    QVERIFY(tracker.gesture().isEmpty());
}

// No application object is needed, since the tracker is plain logic.
QTEST_APPLESS_MAIN(TestGestureTracker)
#include "tst_gesturetracker.moc"
