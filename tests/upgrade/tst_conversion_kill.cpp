// A conversion killed at any moment: a child process converting an old
// annotation file is stopped before each of its file operations in turn
// (SQLite's writes, syncs, truncates and deletes, and the conversion's own
// removes, links, renames and folder syncs) and killed. Every time, the
// folder holds either the old file unchanged or the converted file with the
// old one as its backup, never a half file; and the next start finishes the
// conversion cleanly.

#include "support/scriptedpresenter.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgradetest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

const QString kColumns = u"ID_PICTURE, ID_INFORMATION, TITLE, INFORMATION"_s;

void restore(const QString &from, const QString &to)
{
    for (const QString &name : QDir(to).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(to).filePath(name));
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden))
        QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name));
}

} // namespace

class TestConversionKill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedAtAnyMomentLeavesOldOrConverted()
    {
        // Syncs cost nothing on a memory file system, and what is tested is
        // the order of the operations, not the disk.
        const QString shm = u"/dev/shm"_s;
        QTemporaryDir dir((QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) + u"/trelvane-kill-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString pristine = dir.filePath(u"pristine"_s);
        const QString work = dir.filePath(u"work"_s);
        const QString converted = dir.filePath(u"converted"_s);
        QVERIFY(QDir().mkpath(pristine) && QDir().mkpath(work) && QDir().mkpath(converted));
        // Layout 1 passes through both stage files.
        QVERIFY(writeAnnotations(QDir(pristine).filePath(u"Pic_Inf.tps"_s), 1, 40, 300));
        const QByteArray old = fileBytes(QDir(pristine).filePath(u"Pic_Inf.tps"_s));
        // What a conversion that is not disturbed makes.
        restore(pristine, converted);
        {
            ScriptedPresenter presenter;
            QCOMPARE(LayoutUpgrade::upgrade(QString(), QString(), converted, LayoutUpgrade::runWithoutWindow), 0);
        }
        const QString convertedLayout = rawLayout(QDir(converted).filePath(u"Pic_Inf.tps"_s));
        const QStringList convertedRows =
            rawRows(QDir(converted).filePath(u"Pic_Inf.tps"_s), u"Pics_Information"_s, kColumns);
        QCOMPARE(convertedRows.size(), 40);
        const QString file = QDir(work).filePath(u"Pic_Inf.tps"_s);
        const QString backup = QDir(work).filePath(u"Pic_Inf$001.tps"_s);

        auto isConverted = [&] {
            return rawLayout(file) == convertedLayout &&
                   rawRows(file, u"Pics_Information"_s, kColumns) == convertedRows && fileBytes(backup) == old;
        };

        int killedOld = 0;
        int killedConverted = 0;
        for (int pauseAt = 1; pauseAt < 2000; ++pauseAt) {
            restore(pristine, work);
            ChildProcess child({u"convert"_s, work, QString::number(pauseAt)});
            QString line;
            if (!child.waitForLine(u"PAUSE"_s, &line)) {
                QCOMPARE(child.finish(), 0);
                QVERIFY2(child.lines().last().startsWith(u"DONE 0"_s), qPrintable(child.lines().join(u'|')));
                QVERIFY(isConverted());
                QCOMPARE(filesIn(work), (QStringList{u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
                qInfo("%s; killed %d times with the old file in place, %d times converted",
                      qPrintable(child.lines().last()), killedOld, killedConverted);
                break;
            }
            child.kill();
            const QString where = u"killed before %1 (%2): "_s.arg(pauseAt).arg(line);
            // As the next start finds it: the old file untouched, or converted with its backup.
            const bool oldInPlace = fileBytes(file) == old;
            QVERIFY2(oldInPlace || isConverted(), qPrintable(where + filesIn(work).join(u' ')));
            (oldInPlace ? killedOld : killedConverted) += 1;
            // The next start repeats or has nothing left to do, without a message.
            ScriptedPresenter presenter;
            QCOMPARE(LayoutUpgrade::upgrade(QString(), QString(), work, LayoutUpgrade::runWithoutWindow), 0);
            QVERIFY2(presenter.shown().isEmpty(), qPrintable(where + presenter.captions().join(u' ')));
            QVERIFY2(isConverted(), qPrintable(where + filesIn(work).join(u' ')));
            QVERIFY2(filesIn(work) == (QStringList{u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}),
                     qPrintable(where + filesIn(work).join(u' ')));
            QCOMPARE(rawNumber(file, u"SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"_s),
                     0);
        }
        QVERIFY(killedOld > 0);
        QVERIFY(killedConverted > 0);
    }
};

TRELVANE_UPGRADE_TEST_MAIN(TestConversionKill)
#include "tst_conversion_kill.moc"
