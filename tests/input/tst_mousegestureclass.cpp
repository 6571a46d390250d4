// Gestures on real windows: drawn paths become codes, one object is current
// for the whole program and serves only its own window, removal nests with
// the wheel filter, the switch turns gestures off, "6167" shows the About
// message.

#include "input/mousegestureclass.h"
#include "input/vsmousewheelclass.h"
#include "support/scriptedpresenter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace trelvane;

namespace {

// Builds the event with its global position mapped from the widget and delivers it synchronously
// through sendEvent, so an event filter installed on `w` has seen it before the call returns.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Draws a right-button gesture through the corners in 4-pixel moves.
void draw(QWidget *w, const QList<QPoint> &corners)
{
    // The plain move comes before the press so the pointer is already at the first corner when the
    // right button goes down; `corners` must not be empty, since first() is read before any check.
    mouse(w, QEvent::MouseMove, corners.first(), Qt::NoButton, Qt::NoButton);
    mouse(w, QEvent::MouseButtonPress, corners.first(), Qt::RightButton, Qt::RightButton);
    QPoint at = corners.first();
    for (qsizetype i = 1; i < corners.size(); ++i) {
        const QPoint d = corners[i] - at;
        // Each leg is cut into steps of about 4 pixels along its longer axis, with at least one
        // step: a 60-pixel leg gives n = 15 moves, and the (3, 2) leg of the click row gives
        // max(1, 3 / 4 = 0) = 1 move.
        const int n = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 4);
        // The points are scaled with integer division, so the last step (k == n) lands exactly on
        // the corner.
        for (int k = 1; k <= n; ++k)
            mouse(w, QEvent::MouseMove, at + d * k / n, Qt::NoButton, Qt::RightButton);
        // Taking the corner itself, not a sum of steps, keeps rounding from drifting over several
        // legs.
        at = corners[i];
    }
    // For a one-corner list the loop is skipped and the release comes at the press point.
    mouse(w, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
}

// Owns the top-level widget through unique_ptr, so it and its parented children are deleted when a
// test's Window goes out of scope.
struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit *edit = nullptr;
    QPlainTextEdit *notes = nullptr; // a control the wheel scrolls
    Window()
    {
        window->resize(400, 300);
        auto *layout = new QVBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        layout->addWidget(edit);
        notes = new QPlainTextEdit(window.get());
        layout->addWidget(notes);
        layout->addStretch();
        window->show();
    }
};

// O is the centre of the 400 by 300 window; Right goes 60 pixels up and then 60 right, and the
// data rows pair it with the code "86".
const QPoint O(200, 150);
const QList<QPoint> Right{O, O + QPoint(0, -60), O + QPoint(60, -60)};

} // namespace

class TestMouseGestureClass : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawnPathsGiveCodes_data();
    void drawnPathsGiveCodes();
    void onlyTheCurrentObjectServesItsOwnWindow();
    void removalNestsWithTheWheel();
    void switchTurnsGesturesOff();
    void aboutGesture();
};

void TestMouseGestureClass::drawnPathsGiveCodes_data()
{
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<QString>("code");
    QTest::newRow("86") << Right << u"86"_qs;
    QTest::newRow("84") << QList<QPoint>{O, O + QPoint(0, -60), O + QPoint(-60, -60)} << u"84"_qs;
    QTest::newRow("842") << QList<QPoint>{O, O + QPoint(0, -60), O + QPoint(-60, -60), O + QPoint(-60, 0)} << u"842"_qs;
    QTest::newRow("2 then 6") << QList<QPoint>{O, O + QPoint(0, 60), O + QPoint(60, 60)} << u"26"_qs;
    // A 3 by 2 move, drawn as a single step, is expected to yield an empty code and not a missing
    // signal.
    QTest::newRow("a click") << QList<QPoint>{O, O + QPoint(3, 2)} << QString();
}

void TestMouseGestureClass::drawnPathsGiveCodes()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(QString, code);
    Window w;
    MouseGestureClass gestures;
    gestures.init(w.window.get());
    QSignalSpy taken(&gestures, &MouseGestureClass::gestureTaken);
    // Drawn over a child control of the window.
    draw(w.window.get(), path);
    // One gestureTaken per press and release, even for the click row, whose argument is then the
    // empty string.
    QCOMPARE(taken.count(), 1);
    QCOMPARE(taken.at(0).at(0).toString(), code);
    QCOMPARE(gestures.gesture(), code);
    // A move with the left button is no gesture.
    mouse(w.edit, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    mouse(w.edit, QEvent::MouseMove, QPoint(80, 5), Qt::NoButton, Qt::LeftButton);
    mouse(w.edit, QEvent::MouseButtonRelease, QPoint(80, 5), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(taken.count(), 1);
}

void TestMouseGestureClass::onlyTheCurrentObjectServesItsOwnWindow()
{
    Window a;
    Window b;
    MouseGestureClass onA;
    onA.init(a.window.get());
    QSignalSpy takenA(&onA, &MouseGestureClass::gestureTaken);
    {
        MouseGestureClass onB;
        onB.init(b.window.get());
        QSignalSpy takenB(&onB, &MouseGestureClass::gestureTaken);
        // The object initialised last is current, and A stops being current while B exists.
        QVERIFY(onB.isCurrent());
        QVERIFY(!onA.isCurrent());
        // B is current but A's window is not its own, so the gesture on A reaches neither object.
        draw(a.window.get(), Right); // drawn on A while B is current
        QCOMPARE(takenA.count(), 0);
        QCOMPARE(takenB.count(), 0);
        draw(b.window.get(), Right);
        QCOMPARE(takenB.count(), 1);
        QCOMPARE(takenA.count(), 0);
        // kill succeeds here because nothing was installed on B's window after B.
        QVERIFY(onB.kill());
    }
    // With B gone, A is current again.
    QCOMPARE(MouseGestureClass::current(), &onA);
    draw(a.window.get(), Right);
    QCOMPARE(takenA.count(), 1);
}

void TestMouseGestureClass::removalNestsWithTheWheel()
{
    Window w;
    MouseGestureClass gestures;
    VsMouseWheelClass wheel;
    gestures.init(w.window.get());
    wheel.init(w.window.get());
    QVERIFY(wheel.isInstalled());
    // The wheel came later: the gestures cannot come off before it.
    QVERIFY(!gestures.kill());
    QVERIFY(gestures.isInstalled());
    wheel.kill();
    QVERIFY(gestures.kill());
    QVERIFY(!gestures.isInstalled());
    QSignalSpy taken(&gestures, &MouseGestureClass::gestureTaken);
    draw(w.window.get(), Right);
    QCOMPARE(taken.count(), 0);
}

void TestMouseGestureClass::switchTurnsGesturesOff()
{
    Window w;
    quint8 enabled = 0;
    MouseGestureClass gestures;
    // The switch is passed by address and read when a gesture ends, so setting it to 1 later turns
    // gestures on without another init.
    gestures.init(w.window.get(), &enabled);
    QSignalSpy taken(&gestures, &MouseGestureClass::gestureTaken);
    draw(w.window.get(), Right);
    QCOMPARE(taken.count(), 0);
    enabled = 1;
    draw(w.window.get(), Right);
    QCOMPARE(taken.count(), 1);
    QCOMPARE(taken.at(0).at(0).toString(), u"86"_qs);
}

void TestMouseGestureClass::aboutGesture()
{
    test::ScriptedPresenter presenter;
    Window w;
    MouseGestureClass gestures;
    gestures.init(w.window.get());
    // The scripted presenter records messages in shown() instead of displaying them; this
    // five-corner path is expected to produce exactly one such message.
    draw(w.window.get(), {O + QPoint(-60, -60), O + QPoint(0, -60), O + QPoint(-60, 0), O, O + QPoint(-60, -60)});
    QCOMPARE(gestures.gesture(), u"6167"_qs);
    QCOMPARE(presenter.shown().size(), 1);
    QCOMPARE(presenter.shown().at(0).caption, u"About"_qs);
    QCOMPARE(presenter.shown().at(0).text, u"xMouseGestures v1.0"_qs);
    // An ordinary gesture afterwards adds no further message.
    draw(w.window.get(), Right);
    QCOMPARE(presenter.shown().size(), 1);
}

QTEST_MAIN(TestMouseGestureClass)
#include "tst_mousegestureclass.moc"
