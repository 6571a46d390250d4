// The time entry: empty is no time, midnight is a time, typed text is read as
// typed, and the arrow keys step minutes or hours by where the caret stands.

#include "platform/timeentry.h"

#include <QLineEdit>
#include <QLocale>
#include <QtTest>

using namespace trelvane;

namespace {
// The time as the system locale's short format writes it, so comparing against the entry's text
// holds in any locale.
QString shown(QTime time) { return QLocale::system().toString(time, QLocale::ShortFormat); }
} // namespace

class TestTimeEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new entry is empty, yet its text counts as valid. Midnight is a real time, distinct from
    // empty, and setting an invalid QTime empties the entry again.
    void emptyAndMidnight()
    {
        TimeEntry entry;
        QVERIFY(entry.isEmpty());
        QVERIFY(entry.hasValidText());
        QVERIFY(!entry.time().isValid());
        entry.setTime(QTime(0, 0));
        QVERIFY(!entry.isEmpty());
        QCOMPARE(entry.time(), QTime(0, 0));
        QCOMPARE(entry.text(), shown(QTime(0, 0)));
        entry.setTime(QTime());
        QVERIFY(entry.isEmpty());
    }

    // Half-typed or impossible text stays in the entry but yields an invalid time. Letters are
    // refused as they are typed, so "1x0:3y0" leaves "10:30".
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");  // what the entry holds afterwards
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QTime>("time");
        QTest::newRow("10:30") << "10:30" << "10:30" << true << QTime(10, 30);
        QTest::newRow("midnight") << "00:00" << "00:00" << true << QTime(0, 0);
        QTest::newRow("half typed") << "10:" << "10:" << false << QTime();
        QTest::newRow("impossible") << "25:99" << "25:99" << false << QTime();
        QTest::newRow("letters refused") << "1x0:3y0" << "10:30" << true << QTime(10, 30);
    }
    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QTime, time);
        TimeEntry entry;
        entry.show();
        QVERIFY(QTest::qWaitForWindowExposed(&entry));
        // The window is exposed first so the inner line edit actually receives the typed keys.
        QTest::keyClicks(entry.findChild<QLineEdit *>(), keys);
        QCOMPARE(entry.text(), text);
        QCOMPARE(entry.hasValidText(), valid);
        QCOMPARE(entry.time(), time);
    }

    // The caret chooses the field: position 1 lies in the hours, the end of the text in the
    // minutes. Down from 00:00 wraps to 23:59. An empty entry steps from midnight, so Up gives
    // 00:01.
    void arrowKeysStep_data()
    {
        QTest::addColumn<QTime>("start"); // invalid: empty
        QTest::addColumn<bool>("caretInHours");
        QTest::addColumn<int>("key");
        QTest::addColumn<QTime>("result");
        QTest::newRow("minutes up") << QTime(10, 30) << false << int(Qt::Key_Up) << QTime(10, 31);
        QTest::newRow("minutes down over midnight") << QTime(0, 0) << false << int(Qt::Key_Down) << QTime(23, 59);
        QTest::newRow("hours up") << QTime(10, 30) << true << int(Qt::Key_Up) << QTime(11, 30);
        QTest::newRow("empty starts at midnight") << QTime() << false << int(Qt::Key_Up) << QTime(0, 1);
    }
    void arrowKeysStep()
    {
        QFETCH(QTime, start);
        QFETCH(bool, caretInHours);
        QFETCH(int, key);
        QFETCH(QTime, result);
        TimeEntry entry;
        entry.show();
        QVERIFY(QTest::qWaitForWindowExposed(&entry));
        entry.setTime(start);
        auto *line = entry.findChild<QLineEdit *>();
        // For an empty start, setTime leaves no text, so the end of the text is position 0.
        line->setCursorPosition(caretInHours ? 1 : int(line->text().size()));
        QTest::keyClick(&entry, Qt::Key(key));
        QCOMPARE(entry.time(), result);
    }

    // A read-only entry ignores stepUp and keeps 08:00.
    void readOnlyDoesNotStep()
    {
        TimeEntry entry;
        entry.setTime(QTime(8, 0));
        entry.setReadOnly(true);
        entry.stepUp();
        QCOMPARE(entry.time(), QTime(8, 0));
    }
};

QTEST_MAIN(TestTimeEntry)
#include "tst_timeentry.moc"
