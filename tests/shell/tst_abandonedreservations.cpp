// An insert form reserves its record's number by storing a blank record at
// once. When the program copy is killed while the form is open, the next
// start removes that record (no blank person in the list, no picture row of
// nobody), but never one that a copy still running holds.
//
// Both stores are covered: the data files of the working directory, and a
// database on a private PostgreSQL server the test starts (TRELVANE_SERVER
// names it to the children), where a copy's reservations belong to its
// connection.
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
#include "support/pgserver.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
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

// Where the copies keep their tables: the data files of `folder`, or the
// database `server` names (a libpq connection string) when it is not empty.
struct Store {
    QString folder;
    QString server;
    QString superuser; // the same database as the server's superuser
};

// One program copy working in `store` (its folder is the working directory).
class ProgramCopy {
public:
    ProgramCopy(const QString &mode, const Store &store)
    {
        const QString &folder = store.folder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, folder + u"/config"_s);
        env.insert(u"TRELVANE_RESERVATIONS_CHILD"_s, mode);
        if (store.server.isEmpty())
            env.remove(u"TRELVANE_SERVER"_s);
        else
            env.insert(u"TRELVANE_SERVER"_s, store.server);
        m_process.setWorkingDirectory(folder);
        // The folder is named: a start without it in a folder holding no data
        // files yet would use the user's default one.
        env.insert(u"XDG_DATA_HOME"_s, folder + u"/share"_s);
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), {u"--data="_s + folder, u"SENDDELAY=5"_s});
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

// The number the query `sql` answers on the server, through a connection of
// the test's own; -1 when it cannot be read.
qint64 numberOnServer(const QString &connection, const QByteArray &sql)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    PGresult *result = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.constData()) : nullptr;
    const qint64 number = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                              ? QByteArray(PQgetvalue(result, 0, 0)).toLongLong()
                              : -1;
    PQclear(result);
    PQfinish(conn);
    return number;
}

// The number of records in `table` of `store`, read with a connection of
// the test's own; -1 when it cannot be read.
qint64 recordsIn(const Store &store, TableId table)
{
    const TableDef &def = tableDef(table);
    if (!store.server.isEmpty())
        return numberOnServer(store.server, QByteArray("SELECT count(*) FROM \"") + def.sqlTable + '"');
    const QString &folder = store.folder;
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

// The reservation marks left in `store` (in its folder, or on the server: -1
// when the server keeps none).
qint64 marksIn(const Store &store)
{
    if (store.server.isEmpty())
        return leftMarks(store.folder).size();
    return numberOnServer(store.server, "SELECT count(*) FROM trelvane_reserved");
}

// The sessions on the store's database but the asking one's (none for the data files).
qint64 sessionsOn(const Store &store)
{
    if (store.server.isEmpty())
        return 0;
    return numberOnServer(store.superuser, "SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() "
                                           "AND pid<>pg_backend_pid()");
}

void addStoreColumn()
{
    QTest::addColumn<bool>("server");
}

// The insert forms and the table each reserves in, for either store.
void addFormRows()
{
    addStoreColumn();
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("table");
    for (const bool server : {false, true}) {
        const char *where = server ? "server" : "data files";
        QTest::addRow("person form, %s", where) << server << u"persons"_s << int(TableId::Persons);
        QTest::addRow("picture form, %s", where) << server << u"pictures"_s << int(TableId::Pictures);
    }
}

} // namespace

class TestAbandonedReservations : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PgTestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;

    // A fresh store of the kind asked for: a fresh folder, and on the
    // server a fresh database (the server started on first use).
    Store freshStore(bool server)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        Store store{m_dir->path(), {}, {}};
        if (!server)
            return store;
        if (!m_server)
            m_server = std::make_unique<test::PgTestServer>();
        if (!m_server->isRunning())
            qWarning() << "the database server did not start:" << m_server->errorString();
        const QString database = m_server->createDatabase();
        if (!database.isEmpty()) {
            store.server = m_server->connectionString(database);
            store.superuser = m_server->superuserConnectionString(database);
        }
        return store;
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_dir.reset();
        m_server.reset();
    }

    void killedInsertFormLeavesNothing_data() { addFormRows(); }
    void killedInsertFormLeavesNothing()
    {
        QFETCH(bool, server);
        QFETCH(QString, mode);
        QFETCH(int, table);
        const Store store = freshStore(server);
        QVERIFY(server != store.server.isEmpty());
        {
            ProgramCopy killed(mode, store);
            QVERIFY2(killed.waitFor("reserved"), qPrintable(killed.output()));
            QCOMPARE(recordsIn(store, TableId(table)), 1); // the form's reserved record
            QCOMPARE(marksIn(store), 1);
            killed.kill();
        }
        // The server notices the killed copy's connection gone.
        QTRY_COMPARE_WITH_TIMEOUT(sessionsOn(store), 0, 30000);
        QCOMPARE(recordsIn(store, TableId(table)), 1);

        ProgramCopy next(u"start"_s, store);
        QVERIFY2(next.finish() == 0, qPrintable(next.output()));
        QVERIFY2(next.output().contains(u"opened"_s), qPrintable(next.output()));
        QCOMPARE(recordsIn(store, TableId(table)), 0);
        QCOMPARE(marksIn(store), 0);
    }

    // A record that a killed copy's marks still name but that holds more
    // than its number (its insert was finished just before the copy died)
    // is a real record: it stays, while the blank one goes.
    void finishedRecordStays_data()
    {
        addStoreColumn();
        QTest::newRow("data files") << false;
        QTest::newRow("server") << true;
    }
    void finishedRecordStays()
    {
        QFETCH(bool, server);
        const Store store = freshStore(server);
        QVERIFY(server != store.server.isEmpty());
        const QString &folder = store.folder;
        {
            ProgramCopy killed(u"persons"_s, store);
            QVERIFY2(killed.waitFor("reserved"), qPrintable(killed.output()));
            killed.kill();
        }
        QTRY_COMPARE_WITH_TIMEOUT(sessionsOn(store), 0, 30000);
        // This test's own contexts use the copies' store.
        DataContext::setServer(store.server);
        const auto filesAgain = qScopeGuard([] { DataContext::setServer(QString()); });
        qint64 anna = 0;
        {
            test::ScriptedPresenter presenter;
            DataContext context(folder);
            FileManager &persons = context.persons();
            persons.open();
            QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
            persons.buffer().setText(Per::TITLE, u"Anna"_s);
            QCOMPARE(persons.insert(), StoreStatus::Ok);
            anna = persons.buffer().position();
            persons.close();
            QCOMPARE(presenter.shown().size(), 0);
        }
        // The killed copy's mark alone is left; it is made to name Anna too.
        QCOMPARE(marksIn(store), 1);
        if (server) {
            QCOMPARE(numberOnServer(store.server, "WITH added AS (INSERT INTO trelvane_reserved(label, record_position, "
                                                  "owner) SELECT label, " + QByteArray::number(anna) +
                                                  ", owner FROM trelvane_reserved RETURNING 1) SELECT count(*) FROM added"),
                     1);
        } else {
            QFile file(QDir(folder).filePath(leftMarks(folder).first()));
            QVERIFY(file.open(QIODevice::Append));
            file.write("+ Persons.tps " + QByteArray::number(anna) + '\n');
            file.close();
        }
        QCOMPARE(marksIn(store), server ? 2 : 1);
        QCOMPARE(recordsIn(store, TableId::Persons), 2);

        ProgramCopy next(u"start"_s, store);
        QVERIFY2(next.finish() == 0, qPrintable(next.output()));
        QCOMPARE(recordsIn(store, TableId::Persons), 1);
        DataContext context(folder);
        context.persons().open();
        QCOMPARE(context.persons().fetchPosition(anna), StoreStatus::Ok);
        QCOMPARE(context.persons().buffer().text(Per::TITLE).trimmed(), u"Anna"_s);
        context.persons().close();
        QCOMPARE(marksIn(store), 0);
    }

    // A start while another copy has its insert form open leaves that form's
    // record alone; once that copy is gone, the next start removes it.
    void runningCopyKeepsItsReservation_data() { addFormRows(); }
    void runningCopyKeepsItsReservation()
    {
        QFETCH(bool, server);
        QFETCH(QString, mode);
        QFETCH(int, table);
        const Store store = freshStore(server);
        QVERIFY(server != store.server.isEmpty());
        ProgramCopy holder(mode, store);
        QVERIFY2(holder.waitFor("reserved"), qPrintable(holder.output()));

        {
            ProgramCopy other(u"start"_s, store);
            QVERIFY2(other.finish() == 0, qPrintable(other.output()));
            QVERIFY2(other.output().contains(u"opened"_s), qPrintable(other.output()));
        }
        QCOMPARE(recordsIn(store, TableId(table)), 1);
        QCOMPARE(marksIn(store), 1); // the holder's own

        holder.kill();
        QTRY_COMPARE_WITH_TIMEOUT(sessionsOn(store), 0, 30000);
        ProgramCopy last(u"start"_s, store);
        QVERIFY2(last.finish() == 0, qPrintable(last.output()));
        QCOMPARE(recordsIn(store, TableId(table)), 0);
        QCOMPARE(marksIn(store), 0);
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
