// An insert form reserves its record's number by storing a blank record at
// once. When the program copy is killed while the form is open, the next
// start removes that record (no blank person in the list, no picture row of
// nobody), but never one that a copy still running holds.
//
// The program runs as a child: this test program started again with
// TRELVANE_RESERVATIONS_CHILD set to what it does once its first dossier has
// opened: "persons" opens the person list and presses its insert button,
// "pictures" presses the dossier's add-picture button; either prints
// "reserved" once the form is open and then waits. "start" closes the frame
// at once, so the program ends through its normal path.

#include "data/datacontext.h"
#include "data/tables.h"
#include "platform/formwindow.h"
#include "search/persons_list_window.h"
#include "shell/bg.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

// A visible window of type T, or null.
template <typename T>
T *visibleWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Presses `button` once the current event has been dealt with (the press
// opens a modal window, which runs its own loop).
void pressLater(QAbstractButton *button) { QTimer::singleShot(0, button, &QAbstractButton::click); }

void actInChild()
{
    const QByteArray mode = qgetenv("TRELVANE_RESERVATIONS_CHILD");
    if (mode.isEmpty())
        return;
    if (mode == "start") {
        test::closeFrameOnceOpened();
        return;
    }
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, mode, step = 0]() mutable {
        Bg *frame = Bg::current();
        if (!frame || !frame->isOpened())
            return;
        if (step == 0) {
            if (auto *button = frame->findChild<QAbstractButton *>(mode == "persons" ? u"PERSONS"_s : u"INSERT:2"_s)) {
                pressLater(button);
                step = mode == "persons" ? 1 : 2;
            }
        } else if (step == 1) {
            if (auto *list = visibleWindow<PersonsListDialog>()) {
                if (auto *insert = list->findChild<QAbstractButton *>(u"INSERT"_s)) {
                    pressLater(insert);
                    step = 2;
                }
            }
        } else if (visibleWindow<FormWindow>()) {
            std::printf("reserved\n");
            std::fflush(stdout);
            timer->stop();
        }
    });
    timer->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(actInChild)

// One program copy working in `folder` (its working directory).
class ProgramCopy {
public:
    ProgramCopy(const QString &mode, const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, folder + u"/config"_s);
        env.insert(u"TRELVANE_RESERVATIONS_CHILD"_s, mode);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.start(QCoreApplication::applicationFilePath(), {u"--data=."_s, u"SENDDELAY=5"_s});
    }
    ~ProgramCopy() { kill(); }

    // Waits until the copy prints `line`; false when it ends first.
    bool waitFor(const QByteArray &line)
    {
        while (!m_output.contains(QByteArray(line + '\n'))) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(1000);
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // The exit code once it ends by itself (-1: it did not end normally).
    int finish()
    {
        if (!m_process.waitForFinished(120000))
            kill();
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    void kill() // SIGKILL: nothing of the program's own cleanup runs
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }
    QString output() const { return QString::fromLocal8Bit(m_output); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The number of records in the data file of `table`, read with a connection
// of the test's own; -1 when it cannot be read.
qint64 recordsIn(const QString &folder, TableId table)
{
    const TableDef &def = tableDef(table);
    const QByteArray uri = "file:" + QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(def.fileName))) +
                           "?mode=ro";
    sqlite3 *db = nullptr;
    qint64 rows = -1;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const QByteArray sql = QByteArray("SELECT count(*) FROM \"") + def.sqlTable + '"';
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return rows;
}

// Files of the program's own the copies left in the folder (marks of reservations).
QStringList leftMarks(const QString &folder)
{
    return QDir(folder).entryList({u".trelvane-reserv*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// The insert forms and the table each reserves in.
void addFormRows()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("table");
    QTest::newRow("person form") << u"persons"_s << int(TableId::Persons);
    QTest::newRow("picture form") << u"pictures"_s << int(TableId::Pictures);
}

} // namespace

class TestAbandonedReservations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedInsertFormLeavesNothing_data() { addFormRows(); }
    void killedInsertFormLeavesNothing()
    {
        QFETCH(QString, mode);
        QFETCH(int, table);
        QTemporaryDir dir;
        {
            ProgramCopy killed(mode, dir.path());
            QVERIFY2(killed.waitFor("reserved"), qPrintable(killed.output()));
            QCOMPARE(recordsIn(dir.path(), TableId(table)), 1); // the form's reserved record
            killed.kill();
        }
        QCOMPARE(recordsIn(dir.path(), TableId(table)), 1);

        ProgramCopy next(u"start"_s, dir.path());
        QVERIFY2(next.finish() == 0, qPrintable(next.output()));
        QVERIFY2(next.output().contains(u"opened"_s), qPrintable(next.output()));
        QCOMPARE(recordsIn(dir.path(), TableId(table)), 0);
        QCOMPARE(leftMarks(dir.path()), QStringList());
    }

    // A record that a killed copy's marks still name but that holds more
    // than its number (its insert was finished just before the copy died)
    // is a real record: it stays, while the blank one goes.
    void finishedRecordStays()
    {
        QTemporaryDir dir;
        {
            ProgramCopy killed(u"persons"_s, dir.path());
            QVERIFY2(killed.waitFor("reserved"), qPrintable(killed.output()));
            killed.kill();
        }
        qint64 anna = 0;
        {
            test::ScriptedPresenter presenter;
            DataContext context(dir.path());
            FileManager &persons = context.persons();
            persons.open();
            QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
            persons.buffer().setText(Per::TITLE, u"Anna"_s);
            QCOMPARE(persons.insert(), StoreStatus::Ok);
            anna = persons.buffer().position();
            persons.close();
            QCOMPARE(presenter.shown().size(), 0);
        }
        const QStringList marks = leftMarks(dir.path());
        QCOMPARE(marks.size(), 1);
        QFile file(QDir(dir.path()).filePath(marks.first()));
        QVERIFY(file.open(QIODevice::Append));
        file.write("+ Persons.tps " + QByteArray::number(anna) + '\n');
        file.close();
        QCOMPARE(recordsIn(dir.path(), TableId::Persons), 2);

        ProgramCopy next(u"start"_s, dir.path());
        QVERIFY2(next.finish() == 0, qPrintable(next.output()));
        QCOMPARE(recordsIn(dir.path(), TableId::Persons), 1);
        DataContext context(dir.path());
        context.persons().open();
        QCOMPARE(context.persons().fetchPosition(anna), StoreStatus::Ok);
        QCOMPARE(context.persons().buffer().text(Per::TITLE).trimmed(), u"Anna"_s);
        context.persons().close();
        QCOMPARE(leftMarks(dir.path()), QStringList());
    }

    // A start while another copy has its insert form open leaves that form's
    // record alone; once that copy is gone, the next start removes it.
    void runningCopyKeepsItsReservation_data() { addFormRows(); }
    void runningCopyKeepsItsReservation()
    {
        QFETCH(QString, mode);
        QFETCH(int, table);
        QTemporaryDir dir;
        ProgramCopy holder(mode, dir.path());
        QVERIFY2(holder.waitFor("reserved"), qPrintable(holder.output()));

        {
            ProgramCopy other(u"start"_s, dir.path());
            QVERIFY2(other.finish() == 0, qPrintable(other.output()));
        }
        QCOMPARE(recordsIn(dir.path(), TableId(table)), 1);
        QCOMPARE(leftMarks(dir.path()).size(), 1); // the holder's own

        holder.kill();
        ProgramCopy last(u"start"_s, dir.path());
        QVERIFY2(last.finish() == 0, qPrintable(last.output()));
        QCOMPARE(recordsIn(dir.path(), TableId(table)), 0);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TRELVANE_RESERVATIONS_CHILD"))
        return test::runProgramPrinting(argc, argv);
    QApplication app(argc, argv);
    TestAbandonedReservations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_abandonedreservations.moc"
