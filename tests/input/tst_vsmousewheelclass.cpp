// Wheel scrolling: which control a wheel turn reaches and what one notch does
// to it, per kind of control; windows without controls; nesting with later filters.

#include "input/vsmousewheelclass.h"
#include "input/windowfilterstack.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

// A model that loads its rows twenty at a time, up to 200.
class PagedModel : public QAbstractListModel {
public:
    // A flat list: a valid parent has no children; the root starts with 20 rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("row %1").arg(index.row())) : QVariant();
    }
    // True until 200 rows are loaded, so nine fetches at most follow the first 20 rows.
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && m_rows < 200; }
    // Each call appends 20 rows (20 → 40) between beginInsertRows and endInsertRows so views learn
    // of them, and counts itself in `fetches`.
    void fetchMore(const QModelIndex &parent) override
    {
        if (parent.isValid())
            return;
        beginInsertRows({}, m_rows, m_rows + 19);
        m_rows += 20;
        endInsertRows();
        ++fetches;
    }
    int fetches = 0;

private:
    int m_rows = 20;
};

// Stands in for the program's image view: marked by its property, takes steps.
class ImageProbe : public QWidget {
    Q_OBJECT
public:
    // The property is what marks it as an image view; the fixed 80 by 60 size gives it a known
    // area in the layout.
    ImageProbe() { setProperty("trelvaneImageView", true); setFixedSize(80, 60); }
    QList<int> steps;
public Q_SLOTS:
    // Records each direction; positions() counts Down as +1 and any other value as -1.
    void scrollStep(int direction) { steps.append(direction); }
};

// An image view without the slot: it gets wheel events of its own.
class WheelProbe : public QWidget {
public:
    WheelProbe() { setProperty("trelvaneImageView", true); setFixedSize(80, 60); }
    QList<int> deltas;

protected:
    // Records the raw vertical angle and accepts it; positions() turns each delta d into -d / 120
    // notches, so 120 (up) counts -1, as the "image without slot" row expects.
    void wheelEvent(QWheelEvent *event) override
    {
        deltas.append(event->angleDelta().y());
        event->accept();
    }
};

class Window : public QWidget {
public:
    // Children are laid out in the order list, text, combo, paged, image, wheelImage among the
    // controls, which is the order registersTheControlKindsOnly expects from controls(); the
    // probes are created without a parent and adopted by the layout.
    Window()
    {
        auto *layout = new QVBoxLayout(this);
        label = new QLabel(QStringLiteral("not a control"), this);
        entry = new QLineEdit(QStringLiteral("one line"), this);
        entry->setObjectName(QStringLiteral("entry"));
        list = new QListWidget(this);
        list->setObjectName(QStringLiteral("list"));
        // Ten items, 0 to 9; init() puts the current row at 4.
        for (int i = 0; i < 10; ++i)
            list->addItem(QStringLiteral("item %1").arg(i));
        text = new QPlainTextEdit(this);
        text->setObjectName(QStringLiteral("text"));
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines << QStringLiteral("line %1").arg(i);
        text->setPlainText(lines.join(QLatin1Char('\n')));
        combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        // Being editable gives the combo an inner line edit, which is not expected as a control of
        // its own.
        combo->setEditable(true);
        paged = new QListView(this);
        paged->setObjectName(QStringLiteral("paged"));
        paged->setModel(&model);
        // The property marks the view as page-loaded; the fixed height of 80 makes 20 rows
        // overflow, so its vertical scroll bar has a range to move through.
        paged->setProperty("trelvanePageLoaded", true);
        paged->setFixedHeight(80);
        image = new ImageProbe;
        image->setObjectName(QStringLiteral("image"));
        wheelImage = new WheelProbe;
        wheelImage->setObjectName(QStringLiteral("wheelImage"));
        for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(entry), static_cast<QWidget *>(list),
                           static_cast<QWidget *>(text), static_cast<QWidget *>(combo), static_cast<QWidget *>(paged), static_cast<QWidget *>(image),
                           static_cast<QWidget *>(wheelImage)})
            layout->addWidget(w);
        resize(300, 700);
    }
    PagedModel model;
    QLabel *label;
    QLineEdit *entry;
    QListWidget *list;
    QPlainTextEdit *text;
    QComboBox *combo;
    QListView *paged;
    ImageProbe *image;
    WheelProbe *wheelImage;
};

// Sends a wheel turn of `delta` (120 a notch; negative: towards the user) to `receiver`;
// `sideways` turns the wheel left or right instead.
bool turn(QWidget *receiver, int delta, bool sideways = false)
{
    // The turn happens at the centre of the receiver, in its own coordinates.
    const QPointF at = QRectF(receiver->rect()).center();
    // A sideways turn carries its delta on x, a normal one on y.
    const QPoint angle = sideways ? QPoint(delta, 0) : QPoint(0, delta);
    // No pixel delta, no buttons, no modifiers, not inverted: only the angle tells the filter what
    // happened.
    QWheelEvent event(at, receiver->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(receiver, &event);
    // The accepted flag after delivery tells the test whether the wheel was consumed.
    return event.isAccepted();
}

} // namespace

class TestVsMouseWheelClass : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_window = new Window;
        m_window->show();
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_window->list->setCurrentRow(4);
        QTextCursor cursor = m_window->text->textCursor();
        cursor.setPosition(m_window->text->document()->findBlockByNumber(4).position());
        m_window->text->setTextCursor(cursor);
        m_window->combo->setCurrentIndex(1);
        m_window->label->setFocus();
    }
    // Any VsMouseWheelClass a test made is a local already destroyed by now, before its window
    // goes.
    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
    }

    void registersTheControlKindsOnly()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        QVERIFY(wheel.isInstalled());
        const QList<QWidget *> expected{m_window->list, m_window->text, m_window->combo,
                                        m_window->paged, m_window->image, m_window->wheelImage};
        // The combination's editor is part of it; the label and the one-line entry are no controls.
        QCOMPARE(wheel.controls(), expected);
        // The wheel is the only filter recorded for the window.
        QCOMPARE(WindowFilterStack::filters(m_window), QList<QObject *>{&wheel});
        // The label is refused unless the second argument forces it in.
        QVERIFY(!wheel.addControl(m_window->label));
        QVERIFY(wheel.addControl(m_window->label, true));
    }

    void notch_data()
    {
        QTest::addColumn<QString>("underMouse"); // object under the mouse ("label": no control)
        QTest::addColumn<QString>("focus");      // registered control with the focus ("" none)
        QTest::addColumn<QStringList>("hidden"); // registered controls hidden before the turn
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("moved");   // rows, lines, items or steps the target moved
        QTest::addColumn<int>("reports"); // new-selection reports of the target

        // An empty focus means no registered control is given the focus.
        const QString none;
        const QStringList visible;
        // -360 is three notches down: row 4 → 7, and each single-row move reports currentChanged
        // once, so three reports.
        QTest::newRow("list 3 down") << "list" << none << visible << -360 << "list" << 3 << 3;
        QTest::newRow("list 2 up") << "list" << none << visible << 240 << "list" << -2 << 2;
        // -1200 is ten notches, but from row 4 only five rows remain, so the list stops at 9:
        // moved 5, reported 5.
        QTest::newRow("list past the end") << "list" << none << visible << -1200 << "list" << 5 << 5;
        // The text moves its cursor by lines and sends no list reports.
        QTest::newRow("text 3 down") << "text" << none << visible << -360 << "text" << 3 << 0;
        QTest::newRow("text 1 up") << "text" << none << visible << 120 << "text" << -1 << 0;
        QTest::newRow("combination 2 down") << "combo" << none << visible << -240 << "combo" << 2 << 2;
        // The page-loaded list moves its scroll value by 3 and selects nothing, so no reports.
        QTest::newRow("page-loaded 3 down") << "paged" << none << visible << -360 << "paged" << 3 << 0;
        QTest::newRow("image 2 down") << "image" << none << visible << -240 << "image" << 2 << 0;
        QTest::newRow("image without slot") << "wheelImage" << none << visible << 120 << "wheelImage" << -1 << 0;
        // With no control under the mouse, the focused registered control takes the turn.
        QTest::newRow("no control: focused") << "label" << "text" << visible << -120 << "text" << 1 << 0;
        // With none focused, the first visible control in registration order takes it, here the
        // list.
        QTest::newRow("no control: first visible") << "label" << none << visible << -120 << "list" << 1 << 1;
        QTest::newRow("entry: focused") << "entry" << "text" << visible << -120 << "text" << 1 << 0;
        QTest::newRow("entry: first visible") << "entry" << none << visible << -240 << "list" << 2 << 2;
        // List and text hidden, so the combo is the first visible one.
        QTest::newRow("first visible skips hidden") << "label" << none << QStringList{u"list"_s, u"text"_s} << -120
                                                    << "combo" << 1 << 1;
        // The focused text is hidden, so it is skipped and the list takes the turn.
        QTest::newRow("hidden focus falls through") << "label" << "text" << QStringList{u"text"_s} << -120 << "list"
                                                    << 1 << 1;
    }
    void notch()
    {
        QFETCH(QString, underMouse);
        QFETCH(QString, focus);
        QFETCH(QStringList, hidden);
        QFETCH(int, delta);
        QFETCH(QString, target);
        QFETCH(int, moved);
        QFETCH(int, reports);

        VsMouseWheelClass wheel;
        wheel.init(m_window);
        // setFocus may act later, so the test waits until the application reports the new focus.
        if (!focus.isEmpty()) {
            QWidget *f = m_window->findChild<QWidget *>(focus);
            f->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), f);
        }
        for (const QString &name : hidden)
            m_window->findChild<QWidget *>(name)->hide();

        QSignalSpy listReports(m_window->list->selectionModel(), &QItemSelectionModel::currentChanged);
        QSignalSpy comboReports(m_window->combo, &QComboBox::currentIndexChanged);
        const QList<int> before = positions();

        // The label has no object name, so it cannot be found by findChild and is picked directly.
        QWidget *receiver = underMouse == QLatin1String("label") ? static_cast<QWidget *>(m_window->label)
                                                                 : m_window->findChild<QWidget *>(underMouse);
        QWidget *focusBefore = QApplication::focusWidget();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(receiver))
            receiver = area->viewport(); // the wheel reaches the inner part of a list or text
        // Every row expects the turn to be accepted.
        QVERIFY(turn(receiver, delta)); // consumed

        const QList<int> after = positions();
        const QStringList names{u"list"_s, u"text"_s, u"combo"_s, u"paged"_s, u"image"_s, u"wheelImage"_s};
        // Each control other than the target must keep its position exactly.
        for (int i = 0; i < names.size(); ++i) {
            const int expected = names.at(i) == target ? moved : 0;
            QVERIFY2(after.at(i) - before.at(i) == expected,
                     qPrintable(QStringLiteral("%1 moved %2, expected %3")
                                    .arg(names.at(i)).arg(after.at(i) - before.at(i)).arg(expected)));
        }
        if (underMouse == QLatin1String("entry"))
            QCOMPARE(QApplication::focusWidget(), focusBefore); // the entry never takes the focus
        // Combo reports count for the combo and list reports for everything else; list reports
        // must stay at zero whenever the list is not the target.
        const int reported = target == QLatin1String("combo") ? int(comboReports.size()) : int(listReports.size());
        QCOMPARE(reported, reports);
        if (target != QLatin1String("list"))
            QCOMPARE(listReports.size(), 0);
    }

    // Spin, date and time boxes: the wheel never changes their value, whether
    // it turns over the box or over no control while the box has the focus.
    void valueBoxesNeverChange_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("overTheBox"); // else over a label, the box focused
        QTest::addColumn<int>("delta");
        // Three boxes times three rows gives nine rows.
        for (const char *box : {"spin", "date", "time"}) {
            QTest::addRow("%s, over it, down", box) << QString::fromLatin1(box) << true << -360;
            QTest::addRow("%s, over it, up", box) << QString::fromLatin1(box) << true << 240;
            QTest::addRow("%s, focused, down", box) << QString::fromLatin1(box) << false << -120;
        }
    }
    void valueBoxesNeverChange()
    {
        QFETCH(QString, box);
        QFETCH(bool, overTheBox);
        QFETCH(int, delta);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(QStringLiteral("no control"), &window);
        auto *entry = new QLineEdit(&window);
        auto *spin = new QSpinBox(&window);
        spin->setObjectName(QStringLiteral("spin"));
        spin->setRange(0, 100);
        spin->setValue(50);
        auto *date = new QDateEdit(QDate(2020, 6, 15), &window);
        date->setObjectName(QStringLiteral("date"));
        auto *time = new QTimeEdit(QTime(12, 30), &window);
        time->setObjectName(QStringLiteral("time"));
        for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(entry), static_cast<QWidget *>(spin),
                           static_cast<QWidget *>(date), static_cast<QWidget *>(time)})
            layout->addWidget(w);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *target = window.findChild<QAbstractSpinBox *>(box);
        // Over the box, the entry holds the focus so the box is not focused; otherwise the box is
        // focused and the turn goes to the label.
        QWidget *focused = overTheBox ? static_cast<QWidget *>(entry) : static_cast<QWidget *>(target);
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());

        VsMouseWheelClass wheel;
        wheel.init(&window);
        // Spin, date and time boxes are registered as controls.
        QVERIFY(wheel.controls().contains(target));
        const QString before = target->text();
        // The wheel reaches the editor inside the box.
        QWidget *receiver = overTheBox ? target->findChild<QLineEdit *>() : static_cast<QWidget *>(label);
        QVERIFY(receiver);
        // Accepting the event keeps it from reaching the box's own wheel handling.
        QVERIFY(turn(receiver, delta)); // taken, so the box does not step by itself either

        QCOMPARE(spin->value(), 50);
        QCOMPARE(date->date(), QDate(2020, 6, 15));
        QCOMPARE(time->time(), QTime(12, 30));
        QCOMPARE(target->text(), before);
        QVERIFY(focused->hasFocus()); // the focus stays where it was
    }

    // A sideways turn is no notch: it reaches the list under the mouse as it
    // came and scrolls it sideways, and the highlight stays.
    void horizontalTurnPassesThrough()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        QListWidget *list = m_window->list;
        // A 400-character item widens the content so the horizontal bar gets a range; QTRY waits
        // for the layout to give it one.
        list->addItem(QString(400, QLatin1Char('w')));
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        QScrollBar *bar = list->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // Two notches sideways move the horizontal bar but not the current row.
        turn(list->viewport(), -240, true);
        QVERIFY(bar->value() > 0);
        QCOMPARE(list->currentRow(), 4);

        // A vertical notch right after still counts whole: nothing was kept over.
        turn(list->viewport(), -120);
        QCOMPARE(list->currentRow(), 5);
    }

    void partialNotchesAddUp()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        QWidget *viewport = m_window->list->viewport();
        // -60 is half a notch and moves nothing; the next -60 completes one (row 5); -200 uses 120
        // and keeps 80 (row 6); -40 plus the kept 80 makes 120 (row 7).
        turn(viewport, -60);
        QCOMPARE(m_window->list->currentRow(), 4);
        turn(viewport, -60);
        QCOMPARE(m_window->list->currentRow(), 5);
        turn(viewport, -200); // one notch and 80 over
        QCOMPARE(m_window->list->currentRow(), 6);
        turn(viewport, -40);
        QCOMPARE(m_window->list->currentRow(), 7);
    }

    void pageLoadedListFetchesFurtherRows()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        QScrollBar *bar = m_window->paged->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // One step short of the end, two notches reach it, and the view asks the model for more
        // rows.
        bar->setValue(bar->maximum() - 1);
        const int fetched = m_window->model.fetches;
        turn(m_window->paged->viewport(), -240);
        QVERIFY(m_window->model.fetches > fetched);
        QCOMPARE(m_window->paged->currentIndex().row(), -1); // scrolled, nothing selected
    }

    void windowWithoutControlsIsLeftAlone()
    {
        QWidget plain;
        auto *layout = new QVBoxLayout(&plain);
        layout->addWidget(new QPushButton(QStringLiteral("OK")));
        layout->addWidget(new QLabel(QStringLiteral("text")));
        VsMouseWheelClass wheel;
        wheel.init(&plain);
        // With no control to register, nothing is installed and no filter is recorded.
        QVERIFY(!wheel.isInstalled());
        QVERIFY(wheel.controls().isEmpty());
        QVERIFY(WindowFilterStack::filters(&plain).isEmpty());
        wheel.kill(); // harmless
    }

    void killRestoresAndStopsScrolling()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        // kill empties the controls and the record, and a later turn leaves the list at row 4.
        wheel.kill();
        QVERIFY(!wheel.isInstalled());
        QVERIFY(wheel.controls().isEmpty());
        QVERIFY(WindowFilterStack::filters(m_window).isEmpty());
        turn(m_window->list->viewport(), -120);
        QCOMPARE(m_window->list->currentRow(), 4);
    }

    void initAgainReinstalls()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        // A second init replaces the first instead of stacking: one record entry, and one notch
        // moves one row.
        wheel.init(m_window);
        QCOMPARE(WindowFilterStack::filters(m_window), QList<QObject *>{&wheel});
        turn(m_window->list->viewport(), -120);
        QCOMPARE(m_window->list->currentRow(), 5); // one notch, not two
    }

    void removalNestsLastInFirstOut()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        QObject later; // a filter installed after the wheel (the viewer's gestures)
        // Records `later` above the wheel, as the gestures would be.
        WindowFilterStack::push(m_window, &later);

        // Only the latest filter can be popped.
        QVERIFY(!WindowFilterStack::pop(m_window, &wheel)); // not the latest
        // Killed while not topmost, the wheel stays on the record beneath `later` but no longer
        // scrolls.
        wheel.kill();
        QCOMPARE(WindowFilterStack::filters(m_window), (QList<QObject *>{&wheel, &later}));
        QVERIFY(!wheel.isInstalled());
        turn(m_window->list->viewport(), -120);
        QCOMPARE(m_window->list->currentRow(), 4); // inert

        // Popping `later` leaves the wheel's own entry as the only one.
        QVERIFY(WindowFilterStack::pop(m_window, &later));
        QCOMPARE(WindowFilterStack::filters(m_window), QList<QObject *>{&wheel});
    }

    void properOrderLeavesNothing()
    {
        {
            VsMouseWheelClass wheel;
            wheel.init(m_window);
            QObject later;
            WindowFilterStack::push(m_window, &later);
            // Popping the later filter first lets kill take the wheel off, leaving nothing.
            QVERIFY(WindowFilterStack::pop(m_window, &later));
            wheel.kill();
            QVERIFY(WindowFilterStack::filters(m_window).isEmpty());
        }
        {
            VsMouseWheelClass inert;
            inert.init(m_window);
            QObject later;
            WindowFilterStack::push(m_window, &later);
            // Here neither is popped; the record is empty only after both objects are destroyed at
            // the end of the block.
            inert.kill();
        } // destroyed: both gone from the record
        QVERIFY(WindowFilterStack::filters(m_window).isEmpty());
    }

    void dialogOverTheWindowIsNotScrolled()
    {
        VsMouseWheelClass wheel;
        wheel.init(m_window);
        // The Qt::Dialog flag makes it a separate window even though it is parented to m_window,
        // so its list is not one of the wheel's controls.
        QWidget dialog(m_window, Qt::Dialog);
        auto *list = new QListWidget(&dialog);
        list->addItems({QStringLiteral("x"), QStringLiteral("y")});
        list->setCurrentRow(0);
        dialog.show();
        turn(list->viewport(), -120);
        QCOMPARE(m_window->list->currentRow(), 4); // another window's wheel
    }

private:
    // list row, text line, combination index, page-loaded scroll value, image steps (down +1), wheel notches (down +1)
    QList<int> positions() const
    {
        // Adds up the image probe's steps, Down as +1 and anything else as -1.
        int steps = 0;
        for (int s : std::as_const(m_window->image->steps))
            steps += s == VsMouseWheelClass::Down ? 1 : -1;
        int notches = 0;
        for (int d : std::as_const(m_window->wheelImage->deltas))
            notches -= d / 120;
        // The order must match `names` in notch().
        return {m_window->list->currentRow(), m_window->text->textCursor().blockNumber(),
                m_window->combo->currentIndex(), m_window->paged->verticalScrollBar()->value(), steps, notches};
    }

    Window *m_window = nullptr;
};

QTEST_MAIN(TestVsMouseWheelClass)
#include "tst_vsmousewheelclass.moc"
