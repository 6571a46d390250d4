// The "File Conversion" window: batches per pass of the event loop (held to
// 25 records here, so that passes can be counted), a commit every 1,000
// written records, the progress line
// and the bar it draws, closing refused while it copies, a failure in the
// middle, and the two places that start it (the frame and the store).

#include "data/datacontext.h"
#include "data/hooks.h"
#include "shell/upgradedatafiles.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgrade/file_conversion.h"
#include "upgrade/upgradecheck.h"
#include "upgradetest.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

// Scans the top-level widgets for a visible conversion window and returns null when none is shown;
// the tests use this to check that the window has gone once a conversion ends, and that it is
// still up when an error message appears.
FileConversion *openWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<FileConversion *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Resets the add fault when the test ends, however it ends.
struct AddFaultGuard {
    // Installs the fault hook for as long as the guard lives; the destructor resets it to nullptr,
    // so a failed QVERIFY that returns early does not leave the hook in place for later tests.
    explicit AddFaultGuard(Conversion::AddFault fault) { Conversion::setAddFault(std::move(fault)); }
    ~AddFaultGuard() { Conversion::setAddFault(nullptr); }
};

// Upgrades the annotations in `folder` with the window, calling `watch` after every batch.
int convertWithWindow(const QString &folder, const std::function<void(FileConversion &, int)> &watch = {})
{
    // Hands the upgrade a callback that builds the window on the stack for this one conversion and
    // returns runConversion's result; the upgrade passes that back as it is: 0 after a clean copy,
    // 1 after the failure tested below.
    return LayoutUpgrade::upgrade(u"Pics_Information"_s, u"Pic_Inf.tps"_s, folder, [&](Conversion &conversion) {
        FileConversion window(conversion);
        if (watch)
            QObject::connect(&window, &FileConversion::batchDone, &window,
                             [&](int records) { watch(window, records); });
        // The watch connection uses the window as its context, so it ends when the window is
        // destroyed as the callback returns.
        return window.runConversion();
    });
}

// Counts the rows in the stage file through a separate SQL connection, so it sees only what the
// running conversion has committed so far.
qint64 committedInNewFile(const QString &folder)
{
    return rawNumber(QDir(folder).filePath(u"Pic_Inf$tmp.tps"_s), u"SELECT count(*) FROM Pics_Information"_s);
}

} // namespace

class TestFileConversion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each pass of the event loop then handles at most 25 records, so the number of batchDone
    // signals can be predicted from the record count.
    void initTestCase() { FileConversion::setPassRecords(25); }
    void cleanupTestCase() { FileConversion::setPassRecords(0); }

    void copiesInBatchesAndCommitsEveryThousand_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("lastWithoutIdentifier");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<qint64>>("committedBefore"); // rows committed when records 1001, 2001, 2500 are added
        // 2500 records make 100 full batches of 25, and one more pass that handles 0 records and
        // meets the end, so 101 batches in all. When record 1001 is added, 1000 rows are
        // committed; at 2001 there are 2000; at 2500 there are still 2000, because the next commit
        // needs 1000 more.
        QTest::newRow("2500 records") << 2500 << false << 101 << u"Records processed 2500 of 2500"_s
                                      << QList<qint64>{1000, 2000, 2000};
        // 60 records make batches of 25, 25 and 10; because 60 is not a multiple of 25, the third
        // batch also meets the end, so no empty pass follows. No record reaches 1001, so the
        // observer collects nothing.
        QTest::newRow("last one dropped") << 60 << true << 3 << u"Records processed 59 of 60"_s << QList<qint64>{};
    }

    void copiesInBatchesAndCommitsEveryThousand()
    {
        QFETCH(int, records);
        QFETCH(bool, lastWithoutIdentifier);
        QFETCH(int, passes);
        QFETCH(QString, line);
        QFETCH(QList<qint64>, committedBefore);
        TestDir dir;
        ScriptedPresenter presenter;
        std::vector<Row> rows;
        for (int i = 1; i <= records; ++i)
            rows.push_back(annotationRow(1, 3, lastWithoutIdentifier && i == records ? 0 : i, u"note %1"_s.arg(i)));
        QVERIFY(writeLayoutFile(dir.file(u"Pic_Inf.tps"_s), UpgradeTable::PicsInformation, 1, rows));

        QList<qint64> committed;
        // Returning an empty string lets each add go through, so this hook only samples the stage
        // file at the chosen record numbers.
        AddFaultGuard observe([&](qint64 number) {
            if (number == 1001 || number == 2001 || number == 2500)
                committed.append(committedInNewFile(dir.path()));
            return QString();
        });
        QList<int> batches;
        QString lastLine;
        int result = convertWithWindow(dir.path(), [&](FileConversion &window, int handled) {
            batches.append(handled);
            lastLine = window.infoString()->text();
        });
        QCOMPARE(result, 0);
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(batches.size(), passes);
        QCOMPARE(*std::max_element(batches.begin(), batches.end()), 25);
        // The batch counts include the dropped record, so they add up to 60, while the progress
        // line and the table show 59.
        QCOMPARE(std::accumulate(batches.begin(), batches.end(), 0), records);
        QCOMPARE(lastLine, line);
        QCOMPARE(committed, committedBefore);
        QCOMPARE(rawNumber(dir.file(u"Pic_Inf.tps"_s), u"SELECT count(*) FROM Pics_Information"_s),
                 records - (lastWithoutIdentifier ? 1 : 0));
        QVERIFY(!openWindow());
    }

    void windowShowsProgressOnItsOwnBar()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        // 310 records of layout 2 make 12 batches of 25 and one of 10, 13 in all, as checked
        // below.
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 2, 310));
        int checked = 0;
        QString title;
        ConversionBar *bar = nullptr;
        const int result = convertWithWindow(dir.path(), [&](FileConversion &window, int) {
            title = window.windowTitle();
            QVERIFY(window.isVisible());
            QVERIFY(!window.windowIcon().isNull());
            QVERIFY(window.findChild<QFrame *>(u"PANEL1"_s));
            bar = window.findChild<ConversionBar *>(u"RECORDPROCESSED"_s);
            QVERIFY(bar);
            QCOMPARE(window.findChild<QLabel *>(u"INFOSTRING"_s), window.infoString());
            const qint64 processed = bar->processed();
            // The percentage is processed*100/310 in integer arithmetic, padded to three places.
            // For example, after two batches, 50*100/310 = 16, which gives " 16%".
            QCOMPARE(bar->percentText(), u"%1%"_s.arg(processed * 100 / 310, 3));
            // The filled width uses one pixel less than the bar's width, so the bar is full only
            // when every record has been processed.
            QCOMPARE(bar->filledWidth(), int((bar->width() - 1) * processed / 310));
            QCOMPARE(window.infoString()->text(), u"Records processed %1 of 310"_s.arg(processed));
            QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                     Qt::WaitCursor);
            ++checked;
            // The bar redraws only when its pixels or its percentage change, so it can redraw at
            // most once for each record, or 25 times for each batch.
            QVERIFY(bar->redraws() <= checked * 25);
        });
        QCOMPARE(result, 0);
        QCOMPARE(checked, 13);
        QCOMPARE(title, u"File Conversion - Pic_Inf.tps"_s);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!openWindow());
    }

    void barDrawsOnlyChangesAndHoldsAtTheEnd()
    {
        ConversionBar bar;
        // With a width of 101, filledWidth is 100*processed/1000. So 5 gives 0 pixels and 0%, and
        // nothing changes; 10 gives 1 pixel and 1%; 19 still gives 1 pixel and 1% (1900/1000), so
        // no redraw follows.
        bar.resize(101, 12);
        bar.setRange(1000);
        QCOMPARE(bar.percentText(), u"  0%"_s);
        bar.setProcessed(5); // 0 pixels, 0%: nothing to draw
        QCOMPARE(bar.redraws(), 0);
        bar.setProcessed(10); // 1 pixel, 1%
        QCOMPARE(bar.redraws(), 1);
        QCOMPARE(bar.filledWidth(), 1);
        QCOMPARE(bar.percentText(), u"  1%"_s);
        bar.setProcessed(19);
        QCOMPARE(bar.redraws(), 1);
        bar.setProcessed(1000);
        QCOMPARE(bar.percentText(), u"100%"_s);
        QCOMPARE(bar.filledWidth(), 100);
        // Values above the range are clamped to 1000; since the bar is already at 100 pixels and
        // 100%, the redraw count stays at 2.
        bar.setProcessed(1200); // above the range: held at its end, nothing drawn
        QCOMPARE(bar.processed(), 1000);
        QCOMPARE(bar.redraws(), 2);
    }

    void closingIsRefusedWhileCopying()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 3, 200));
        int tries = 0;
        const int result = convertWithWindow(dir.path(), [&](FileConversion &window, int) {
            // Only the first three batches (tries 0, 1 and 2) try to close the window; later
            // batches let the copy run on to its end.
            if (tries++ > 2)
                return;
            QVERIFY(!window.close());
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(window.isVisible());
            QVERIFY(window.isCopying());
        });
        QCOMPARE(result, 0);
        QCOMPARE(rawNumber(dir.file(u"Pic_Inf.tps"_s), u"SELECT count(*) FROM Pics_Information"_s), 200);
        QVERIFY(!openWindow());
    }

    void failureInTheMiddleLeavesTheOldFile()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        // With 2000 records, the fault at record 1500 comes after the commit at 1000, so the stage
        // file holds 1000 committed rows when the add fails.
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 1, 2000));
        const QByteArray old = fileBytes(dir.file(u"Pic_Inf.tps"_s));
        qint64 committedAtFailure = -1;
        AddFaultGuard fail([&](qint64 number) {
            if (number != 1500)
                return QString();
            committedAtFailure = committedInNewFile(dir.path());
            // A non-empty string makes the add fail; the string appears as the "Error:" part of
            // the message, beside the stage file's name.
            return u"No space left on device"_s;
        });
        bool windowUpAtMessage = false;
        // Runs while the message is shown, so it records that the window is still open and that
        // the wait cursor was already removed before the message appeared.
        presenter.onMessage([&](const Message &) {
            windowUpAtMessage = openWindow() != nullptr;
            QVERIFY(!QApplication::overrideCursor()); // the normal cursor is back first
        });
        QCOMPARE(convertWithWindow(dir.path()), 1);
        QCOMPARE(committedAtFailure, 1000);
        QCOMPARE(presenter.shown().size(), 1);
        QCOMPARE(presenter.shown().first().caption, u"Conversion Error"_s);
        QCOMPARE(presenter.shown().first().text,
                 u"Conversion impossible!|Error: No space left on device|Error File: Pic_Inf$tmp.tps"_s);
        QVERIFY(windowUpAtMessage);
        // Only the old file is left, byte for byte the same: the stage file holding the 1000
        // committed rows is removed after the failure.
        QCOMPARE(filesIn(dir.path()), QStringList{u"Pic_Inf.tps"_s});
        QCOMPARE(fileBytes(dir.file(u"Pic_Inf.tps"_s)), old);
        QVERIFY(!openWindow());
        QVERIFY(!QApplication::overrideCursor());
    }

    void frameConvertsBothFilesAnnotationsFirst()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 1, 30));
        QVERIFY(writeLayoutFile(dir.file(u"Events.tps"_s), UpgradeTable::Events, 2,
                                {eventRow(1, 2, 3, u"Kind"_s, u"first"_s), eventRow(1, 2, 3, u"Kind"_s, u"second"_s)}));
        QStringList titles;
        // The record number starts again at 1 for each file, so one title is collected per
        // conversion; their order shows that the annotations are converted before the events.
        AddFaultGuard observe([&](qint64 number) {
            if (number == 1 && openWindow())
                titles.append(openWindow()->windowTitle());
            return QString();
        });
        QVERIFY(upgradeDataFiles());
        QCOMPARE(titles, (QStringList{u"File Conversion - Pic_Inf.tps"_s, u"File Conversion - Events"_s}));
        // In every case here, the backup's number is the layout of the old file: Pic_Inf of layout
        // 1 gives $001, and Events of layout 2 gives $002.
        QCOMPARE(filesIn(dir.path()),
                 (QStringList{u"Events$002.tps"_s, u"Events.tps"_s, u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
        QCOMPARE(presenter.captions(), QStringList());
    }

    void storeConvertsAnOldFileBeforeOpeningIt()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        QVERIFY(writeLayoutFile(dir.file(u"Events.tps"_s), UpgradeTable::Events, 1,
                                {eventRow(4, 2, 3, u"Kind"_s, QString(3000, u'w')), eventRow(5, 2, 3, u"Other"_s, u"x"_s)}));
        // The check is installed before the context opens the old events file, and the braces
        // destroy the context before the check is uninstalled.
        UpgradeCheck::install();
        qint64 count = -1;
        QString description;
        {
            DataContext context(dir.path());
            context.events().open();
            count = context.events().count();
            context.events().buffer().setNumber(Eve::ID_PERSON, 4);
            QCOMPARE(context.events().fetch(Eve::Events_ID_Person_Key), StoreStatus::Ok);
            description = context.events().buffer().text(Eve::DESCRIPTION);
        }
        UpgradeCheck::uninstall();
        QCOMPARE(count, 2);
        // The 3000-character description of person 4 comes through the conversion whole, which
        // shows that long text is copied without being cut short.
        QCOMPARE(description, QString(3000, u'w'));
        QCOMPARE(filesIn(dir.path()), (QStringList{u"Events$001.tps"_s, u"Events.tps"_s}));
        QCOMPARE(presenter.captions(), QStringList());
    }

    // The converted file replaces the old one for the same people: its mode,
    // owner and group are the old file's, whatever the umask (a shared
    // group folder's members keep their write access; a file for the user
    // alone does not become readable by all). The backup keeps them too.
    void conversionKeepsModeOwnerAndGroup_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("othersGroup"); // the files belong to group 65534
        QTest::newRow("for the user alone") << 0600 << false;
        QTest::newRow("shared with a group") << 0660 << true;
        QTest::newRow("readable by all, as it was") << 0644 << false;
    }
    void conversionKeepsModeOwnerAndGroup()
    {
        QFETCH(int, mode);
        QFETCH(bool, othersGroup);
        // A fixed umask of 022 would give new files 0644, so the 0600 and 0660 cases can pass only
        // if the old file's mode is copied across; the scope guard restores the caller's umask.
        const mode_t oldMask = ::umask(022);
        const auto restore = qScopeGuard([&] { ::umask(oldMask); });
        TestDir dir;
        ScriptedPresenter presenter;
        QVERIFY(writeAnnotations(dir.file(u"Pic_Inf.tps"_s), 1, 30));
        QVERIFY(writeLayoutFile(dir.file(u"Events.tps"_s), UpgradeTable::Events, 2,
                                {eventRow(1, 2, 3, u"Kind"_s, u"first"_s)}));
        const gid_t group = othersGroup ? gid_t(65534) : ::getegid();
        for (const QString &name : {u"Pic_Inf.tps"_s, u"Events.tps"_s}) {
            const QByteArray path = QFile::encodeName(dir.file(name));
            // A uid of -1 leaves the owner as it is, so chown changes only the group.
            QVERIFY(::chown(path.constData(), uid_t(-1), group) == 0);
            QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);
        }

        QVERIFY(upgradeDataFiles());
        QCOMPARE(presenter.captions(), QStringList());
        QCOMPARE(filesIn(dir.path()),
                 (QStringList{u"Events$002.tps"_s, u"Events.tps"_s, u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
        for (const QString &name : filesIn(dir.path())) {
            struct stat info;
            QVERIFY(::stat(QFile::encodeName(dir.file(name)).constData(), &info) == 0);
            // Masking with 07777 keeps the permission bits, along with the setuid, setgid and
            // sticky bits, and drops the file-type bits, so the value can be compared with the
            // mode that was set.
            QVERIFY2(int(info.st_mode & 07777) == mode, qPrintable(name + u" "_s + QString::number(info.st_mode, 8)));
            QCOMPARE(info.st_gid, group);
            QCOMPARE(info.st_uid, ::geteuid());
        }
        QCOMPARE(rawLayout(dir.file(u"Events.tps"_s)).isEmpty(), false);
    }
};

TRELVANE_UPGRADE_TEST_MAIN(TestFileConversion)
#include "tst_file_conversion.moc"
