// The program told to close down while the start-up conversion copies: the
// old annotation file keeps every row (or, when the copy had already come to
// its end, the converted file holds every row beside its backup), never a
// partial copy under the data file's name; the frame never opens, so there
// is no tablet question and no dossier; and the next start converts.
//
// In this process the close-down is QCoreApplication::exit, as the program's
// close-down path calls it, after a chosen batch of the "File Conversion"
// window. In a child process (this test started again with
// TRELVANE_CLOSEDOWN_CHILD set) the whole program runs from its entry and
// sends itself SIGTERM, as the session's end does, once the window has
// processed TRELVANE_CLOSEDOWN_AT records.

#include "shell/bg.h"
#include "shell/upgradedatafiles.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgrade/file_conversion.h"
#include "upgradetest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace trelvane;
using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 3000;
const QString kColumns = u"ID_PICTURE, ID_INFORMATION, INFORMATION"_s;

// Calls `act` after the conversion window's batches, with the window.
class BatchWatch : public QObject {
public:
    explicit BatchWatch(std::function<void(FileConversion &)> act)
        : m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }
    ~BatchWatch() override
    {
        if (QCoreApplication *app = QCoreApplication::instance()) // none while the application itself goes
            app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<FileConversion *>(watched); window && !m_hooked.contains(window)) {
                m_hooked.append(window);
                connect(window, &FileConversion::batchDone, this, [this, window](int) { m_act(*window); });
            }
        }
        return false;
    }

private:
    std::function<void(FileConversion &)> m_act;
    QList<QObject *> m_hooked;
};

// After QCoreApplication::exit every event loop ends at once until the
// application's loop runs again: run it once, as the next start would.
void endCloseDown()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// --- the child: the whole program from its entry ---------------------------

void watchChild()
{
    if (!qEnvironmentVariableIsSet("TRELVANE_CLOSEDOWN_CHILD"))
        return;
    const int stopAt = qEnvironmentVariableIntValue("TRELVANE_CLOSEDOWN_AT");
    if (stopAt > 0) {
        auto *watch = new BatchWatch([stopAt, sent = false](FileConversion &window) mutable {
            if (sent || window.bar()->processed() < stopAt)
                return;
            sent = true;
            std::printf("signalled at %lld\n", static_cast<long long>(window.bar()->processed()));
            std::fflush(stdout);
            ::kill(::getpid(), SIGTERM);
        });
        watch->setParent(QCoreApplication::instance());
    }
    closeFrameOnceOpened();
}
Q_COREAPP_STARTUP_FUNCTION(watchChild)

// Starts the program in `folder`; stops the copy at `stopAt` records (0: never).
void startProgram(QProcess &child, const QString &folder, int stopAt)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, QDir(folder).filePath(u"config"_s));
    env.insert(u"TRELVANE_CLOSEDOWN_CHILD"_s, u"1"_s);
    env.insert(u"TRELVANE_CLOSEDOWN_AT"_s, QString::number(stopAt));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder);
    child.start(QCoreApplication::applicationFilePath(), {});
}

} // namespace

class TestConversionCloseDown : public QObject {
    Q_OBJECT

    QByteArray m_old;             // the old annotation file
    QStringList m_rows;           // its rows
    QString m_convertedLayout;    // the layout a finished conversion records
    QString m_oldFolder;
    QTemporaryDir m_reference;

    void writeOldFiles(const QString &folder)
    {
        QFile::copy(QDir(m_oldFolder).filePath(u"Pic_Inf.tps"_s), QDir(folder).filePath(u"Pic_Inf.tps"_s));
        QFile::copy(QDir(m_oldFolder).filePath(u"Events.tps"_s), QDir(folder).filePath(u"Events.tps"_s));
    }

    // Every row of the old file is there, old layout or new, never a mix.
    bool keptEveryRow(const QString &folder, bool *converted)
    {
        const QString file = QDir(folder).filePath(u"Pic_Inf.tps"_s);
        const QStringList files = filesIn(folder);
        if (fileBytes(file) == m_old) {
            *converted = false;
            return !files.contains(u"Pic_Inf$tmp.tps"_s) && !files.contains(u"Pic_Inf$001.tps"_s);
        }
        *converted = true;
        return rawLayout(file) == m_convertedLayout && rawRows(file, u"Pics_Information"_s, kColumns) == m_rows &&
               fileBytes(QDir(folder).filePath(u"Pic_Inf$001.tps"_s)) == m_old && !files.contains(u"Pic_Inf$tmp.tps"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        FileConversion::setPassRecords(25); // so that passes can be counted
        QVERIFY(m_reference.isValid());
        m_oldFolder = m_reference.filePath(u"old"_s);
        const QString converted = m_reference.filePath(u"converted"_s);
        QVERIFY(QDir().mkpath(m_oldFolder) && QDir().mkpath(converted));
        // Layout 1: the records pass through both stage files.
        QVERIFY(writeAnnotations(QDir(m_oldFolder).filePath(u"Pic_Inf.tps"_s), 1, kRows));
        QVERIFY(writeLayoutFile(QDir(m_oldFolder).filePath(u"Events.tps"_s), UpgradeTable::Events, 2,
                                {eventRow(1, 2, 3, u"Kind"_s, u"first"_s), eventRow(1, 2, 3, u"Kind"_s, u"second"_s)}));
        m_old = fileBytes(QDir(m_oldFolder).filePath(u"Pic_Inf.tps"_s));
        m_rows = rawRows(QDir(m_oldFolder).filePath(u"Pic_Inf.tps"_s), u"Pics_Information"_s, kColumns);
        QCOMPARE(m_rows.size(), kRows);
        writeOldFiles(converted);
        ScriptedPresenter presenter;
        QCOMPARE(LayoutUpgrade::upgrade(QString(), QString(), converted, LayoutUpgrade::runWithoutWindow), 0);
        m_convertedLayout = rawLayout(QDir(converted).filePath(u"Pic_Inf.tps"_s));
        QVERIFY(!m_convertedLayout.isEmpty() && m_convertedLayout != rawLayout(QDir(m_oldFolder).filePath(u"Pic_Inf.tps"_s)));
    }

    void closeDownDuringCopyEndsStartUp_data()
    {
        QTest::addColumn<int>("batch"); // the close-down comes after this batch of 25 records
        QTest::addColumn<bool>("converted");
        QTest::newRow("first batch") << 1 << false;
        QTest::newRow("525 of 3000") << 21 << false;
        QTest::newRow("at the first commit") << 40 << false;
        QTest::newRow("just after the first commit") << 41 << false;
        QTest::newRow("every record copied, end not yet met") << 120 << false;
        QTest::newRow("the batch that meets the end") << 121 << true;
    }
    void closeDownDuringCopyEndsStartUp()
    {
        QFETCH(int, batch);
        QFETCH(bool, converted);
        TestDir dir;
        writeOldFiles(dir.path());
        const QByteArray events = fileBytes(dir.file(u"Events.tps"_s));
        ScriptedPresenter presenter;
        int closedAt = -1;
        {
            BatchWatch watch([&](FileConversion &window) {
                if (window.passes() == batch) {
                    closedAt = int(window.bar()->processed());
                    QCoreApplication::exit(0);
                }
            });
            Bg frame;
            frame.open();
            QCOMPARE(closedAt, std::min(batch * 25, kRows));
            // The start-up went no further than the upgrade.
            QCOMPARE(frame.trace(), (QStringList{u"upgrade data files"_s, u"closed down"_s}));
            QVERIFY(frame.isClosed());
            QVERIFY(!frame.isVisible());
            QVERIFY(!Bg::current());
            endCloseDown();
            QVERIFY(!frame.isOpened());
        }
        QCOMPARE(presenter.captions(), QStringList()); // no tablet question, no error
        bool isConverted = false;
        QVERIFY2(keptEveryRow(dir.path(), &isConverted), qPrintable(filesIn(dir.path()).join(u' ')));
        QCOMPARE(isConverted, converted);
        // The events file is not started after the close-down.
        QCOMPARE(fileBytes(dir.file(u"Events.tps"_s)), events);
        QVERIFY(!QApplication::overrideCursor());

        // The next start converts what is left.
        QVERIFY(upgradeDataFiles());
        QVERIFY(keptEveryRow(dir.path(), &isConverted));
        QVERIFY(isConverted);
        QCOMPARE(filesIn(dir.path()),
                 (QStringList{u"Events$002.tps"_s, u"Events.tps"_s, u"Pic_Inf$001.tps"_s, u"Pic_Inf.tps"_s}));
        QCOMPARE(presenter.captions(), QStringList());
    }

    void terminationDuringCopyEndsTheProgram_data()
    {
        QTest::addColumn<int>("stopAt"); // records processed when the program sends itself SIGTERM
        QTest::newRow("at 25") << 25;
        QTest::newRow("at 525") << 525;
        QTest::newRow("at 1500") << 1500;
    }
    void terminationDuringCopyEndsTheProgram()
    {
        QFETCH(int, stopAt);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeOldFiles(dir.path());

        QProcess first;
        startProgram(first, dir.path(), stopAt);
        QVERIFY(first.waitForStarted());
        QVERIFY(first.waitForFinished(120000));
        const QByteArray output = first.readAllStandardOutput();
        const QByteArray errors = first.readAllStandardError();
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 QByteArray(output + errors).constData());
        QVERIFY2(output.contains("signalled at "), output.constData());
        QVERIFY2(output.contains("ended 0\n"), output.constData());
        // Ended after the conversion: no tablet question, no frame, no dossier, no error.
        QVERIFY2(!output.contains("tablet mode"), output.constData());
        QVERIFY2(!output.contains("Conversion Error"), output.constData());
        QVERIFY2(!output.contains("opened"), output.constData());
        bool converted = false;
        QVERIFY2(keptEveryRow(dir.path(), &converted), qPrintable(filesIn(dir.path()).join(u' ')));
        QVERIFY(QFile::exists(QDir(dir.path()).filePath(u"config/Corvantis/Trelvane.conf"_s))); // shut down normally
        qInfo("%s -> %s", output.simplified().constData(), converted ? "converted" : "old file kept");

        // The next start converts and goes on to the question and the dossier.
        QProcess next;
        startProgram(next, dir.path(), 0);
        QVERIFY(next.waitForStarted());
        QVERIFY(next.waitForFinished(120000));
        const QByteArray nextOutput = next.readAllStandardOutput();
        QVERIFY2(nextOutput.contains("Would you like to use tablet mode?") && nextOutput.contains("opened\n") &&
                     nextOutput.contains("ended 0\n"),
                 nextOutput.constData());
        QVERIFY(keptEveryRow(dir.path(), &converted));
        QVERIFY(converted);
        QVERIFY(filesIn(dir.path()).contains(u"Events$002.tps"_s));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TRELVANE_CLOSEDOWN_CHILD")) {
        const int status = runProgramPrinting(argc, argv);
        std::printf("ended %d\n", status);
        std::fflush(stdout);
        return status;
    }
    QApplication app(argc, argv);
    TestConversionCloseDown test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_conversion_closedown.moc"
