/*
 * Provides the shared support for the store tests, so that each can run either on data files in a
 * folder or on a private PostgreSQL server, chosen by an environment variable. On the server,
 * beginCase starts the server on first use and gives every test case a new database. It hands that
 * database's connection string to DataContext, and through the environment to child processes. The
 * add helpers insert one record through a context's FileManager and return its number, or 0 when
 * the prime or insert fails. rawNumber and rawExec go around the store and run SQL directly, with
 * sqlite on a file or with libpq on the current server database, quoting layout names for the
 * server. runChild picks a child mode from its first argument, and each mode reports its progress
 * as text lines that the parent test waits for or reads back.
 */
#include "data/storetest.h"

#include "data/faultvfs.h"
#include "base/errormanager.h"

#include "support/pgserver.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace trelvane::test {

namespace {

// onServer only checks whether this variable is empty; its value is never read here.
constexpr const char *kServerVariable = "TRELVANE_TEST_SERVER";
// The current test's database, handed to child processes.
constexpr const char *kDatabaseVariable = "TRELVANE_TEST_SERVER_DATABASE";

// A function-local static is built on first call rather than during static initialisation, and the
// post routine in privateServer can reset the same pointer without capturing anything.
std::unique_ptr<PgTestServer> &serverSlot()
{
    static std::unique_ptr<PgTestServer> server;
    return server;
}

// Started once per test program, stopped when the application goes.
PgTestServer *privateServer()
{
    // Construction and the qAddPostRoutine registration happen together, once per program. The
    // routine runs when the QCoreApplication is destroyed, so the server stops while Qt is still
    // up and before static destruction.
    std::unique_ptr<PgTestServer> &server = serverSlot();
    if (!server) {
        server = std::make_unique<PgTestServer>();
        qAddPostRoutine([] { serverSlot().reset(); });
    }
    // A server object alone does not mean it is running; beginCase checks isRunning before asking
    // it for a database.
    return server.get();
}

// The database made for the running case. It is empty until the first beginCase on the server, and
// each later case replaces it rather than clearing it. The superuser helpers below target it.
QString &currentDatabase()
{
    static QString name;
    return name;
}

// Quotes the tables' and fields' names of the layouts, which the server
// keeps in their exact case.
QString serverSql(const QString &sql)
{
    // Gathers each table name, each field name and its fold_ twin from every layout, because the
    // server folds unquoted names to lower case while the layouts use mixed case.
    QStringList names;
    for (int i = 0; i < TableCount; ++i) {
        const TableDef &def = tableDef(TableId(i));
        names.append(QString::fromLatin1(def.sqlTable));
        for (const FieldDef &field : def.fields) {
            names.append(QString::fromLatin1(field.name));
            names.append(QLatin1String("fold_") + QString::fromLatin1(field.name));
        }
    }
    // Field names recur across tables, so duplicates are removed to keep the alternation short.
    // Longest first means that where one name is a prefix of another, the longer one is tried
    // first at a given position.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // The lookbehind and lookahead skip a name that sits inside a longer word or next to a quote.
    // "Persons" and label='Persons' are left alone, and running the conversion twice adds nothing.
    // Example: SELECT count(*) FROM Persons WHERE ID_PERSON=2 becomes SELECT count(*) FROM
    // "Persons" WHERE "ID_PERSON"=2.
    const QRegularExpression pattern(QLatin1String("(?<![\\w\"'])(") + names.join(QLatin1Char('|')) +
                                     QLatin1String(")(?![\\w\"'])"));
    QString converted = sql;
    // Captures the matched name and wraps it in double quotes, which makes PostgreSQL keep its
    // exact case.
    converted.replace(pattern, QStringLiteral("\"\\1\""));
    return converted;
}

} // namespace

bool onServer() { return !qEnvironmentVariableIsEmpty(kServerVariable); }

// Runs before every test case. On files it returns at once and leaves the folder to the case's
// TestDir. On the server, QFAIL records the failure and returns from this function when the server
// is down or no new database can be made.
void beginCase()
{
    if (!onServer())
        return;
    PgTestServer *server = privateServer();
    if (!server->isRunning())
        QFAIL(qPrintable(QStringLiteral("the private database server did not start: ") + server->errorString()));
    // A database per case keeps cases from seeing each other's tables, numbers or leftover
    // reservations.
    currentDatabase() = server->createDatabase();
    if (currentDatabase().isEmpty())
        QFAIL(qPrintable(QStringLiteral("no database: ") + server->errorString()));
    // Contexts built from here on connect to this database. The same string goes into the
    // environment, so children started by the case reach the same database; runChild reads it
    // back.
    const QString connection = server->connectionString(currentDatabase());
    DataContext::setServer(connection);
    qputenv(kDatabaseVariable, connection.toUtf8());
}

QString serverDatabase() { return onServer() ? DataContext::server() : QString(); }

// Meaningful only after beginCase has made a database on the server. The superuser can do what the
// test's own role may not, such as create roles or end other sessions.
QString serverSuperuserDatabase() { return privateServer()->superuserConnectionString(currentDatabase()); }

bool serverExecAsSuperuser(const QString &sql) { return privateServer()->execAsSuperuser(currentDatabase(), sql); }

// Stops the shared server but keeps its slot and the case's database name, so startServer brings
// back the same server with the data already committed. serverLostMidWorkKeepsCommittedData relies
// on this.
void stopServer() { privateServer()->stop(); }

bool startServer() { return privateServer()->start(); }

// Primes first so the new person takes the next free number, sets the title, inserts, then reads
// the number back from the buffer. 0 stands for failure.
qint32 addPerson(DataContext &context, const QString &title)
{
    FileManager &persons = context.persons();
    if (persons.primeForInsert() != StoreStatus::Ok)
        return 0;
    persons.buffer().setText(Per::TITLE, title);
    // Only this helper cancels after a failed insert, which gives the reserved number back. The
    // other add helpers leave a failed insert's reservation in place.
    if (persons.insert() != StoreStatus::Ok) {
        persons.cancelInsert();
        return 0;
    }
    return persons.buffer().number(Per::ID_PERSON);
}

// The same bytes serve as both the full picture and its thumbnail, and the path is fixed.
qint32 addPicture(DataContext &context, qint32 person, const QByteArray &thumbnail)
{
    FileManager &pictures = context.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return 0;
    pictures.buffer().setNumber(Pic::ID_PERSON, person);
    pictures.buffer().setText(Pic::PATH, QStringLiteral("picture.jpg"));
    pictures.buffer().setBlob(Pic::BLOB, thumbnail);
    pictures.buffer().setBlob(Pic::BLOB_TN, thumbnail);
    if (pictures.insert() != StoreStatus::Ok)
        return 0;
    return pictures.buffer().number(Pic::ID_PICTURE);
}

qint32 addAnnotation(DataContext &context, qint32 picture, const QString &title)
{
    FileManager &annotations = context.picsInformation();
    if (annotations.primeForInsert() != StoreStatus::Ok)
        return 0;
    annotations.buffer().setNumber(PicInf::ID_PICTURE, picture);
    annotations.buffer().setText(PicInf::TITLE, title);
    annotations.buffer().setText(PicInf::INFORMATION, title + QStringLiteral(" in words"));
    if (annotations.insert() != StoreStatus::Ok)
        return 0;
    return annotations.buffer().number(PicInf::ID_INFORMATION);
}

// A pin joins an existing person to an existing picture.
qint32 addPin(DataContext &context, qint32 person, qint32 picture)
{
    FileManager &pins = context.pins();
    if (pins.primeForInsert() != StoreStatus::Ok)
        return 0;
    pins.buffer().setNumber(Pin::ID_PERSON, person);
    pins.buffer().setNumber(Pin::ID_PICTURE, picture);
    if (pins.insert() != StoreStatus::Ok)
        return 0;
    return pins.buffer().number(Pin::PIN_ID);
}

// Returns bool rather than a number because events have no number of their own.
// eventsPrimeTodaysDate checks that priming reserves nothing.
bool addEvent(DataContext &context, qint32 person, const QString &kind)
{
    FileManager &events = context.events();
    if (events.primeForInsert() != StoreStatus::Ok)
        return false;
    events.buffer().setNumber(Eve::ID_PERSON, person);
    events.buffer().setText(Eve::KIND, kind);
    events.buffer().setText(Eve::DESCRIPTION, kind + QStringLiteral(" happened"));
    return events.insert() == StoreStatus::Ok;
}

qint32 addInformation(DataContext &context, qint32 person, const QString &text)
{
    FileManager &information = context.information();
    if (information.primeForInsert() != StoreStatus::Ok)
        return 0;
    information.buffer().setNumber(Inf::ID_PERSON, person);
    information.buffer().setText(Inf::INFORMATION, text);
    if (information.insert() != StoreStatus::Ok)
        return 0;
    return information.buffer().number(Inf::ID_INFORMATION);
}

// The kind is always "Friend", which scanRangeAndCount later finds through Kind_Key by asking for
// "FRIEND".
qint32 addRelationship(DataContext &context, qint32 person, qint32 related)
{
    FileManager &relationships = context.relationships();
    if (relationships.primeForInsert() != StoreStatus::Ok)
        return 0;
    relationships.buffer().setNumber(Rel::ID_PERSON, person);
    relationships.buffer().setNumber(Rel::ID_RELATED, related);
    relationships.buffer().setText(Rel::KIND, QStringLiteral("Friend"));
    if (relationships.insert() != StoreStatus::Ok)
        return 0;
    return relationships.buffer().number(Rel::ID_RELATIONSHIP);
}

namespace {

// Runs `sql` on the current test's database; the first value of the first row, or -1.
qint64 serverNumber(const QString &sql, bool *ok)
{
    // A new connection per call means the statement runs in a session of its own. It sees only
    // what the contexts have committed, and it adds one more session to pg_stat_activity while it
    // runs.
    PGconn *conn = PQconnectdb(DataContext::server().toUtf8().constData());
    qint64 result = -1;
    *ok = false;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult *answer = PQexec(conn, serverSql(sql).toUtf8().constData());
        // *ok holds for statements with or without rows. The result is set only from a non-null
        // first cell of a first row, so an empty result, a NULL such as max over no rows, and a
        // failure all give -1.
        const ExecStatusType status = PQresultStatus(answer);
        *ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (status == PGRES_TUPLES_OK && PQntuples(answer) > 0 && !PQgetisnull(answer, 0, 0))
            result = QByteArray(PQgetvalue(answer, 0, 0)).toLongLong();
        else if (!*ok)
            qWarning() << "server query failed:" << PQresultErrorMessage(answer);
        PQclear(answer);
    }
    // PQfinish runs even when the connection failed, as libpq requires for any PGconn that
    // PQconnectdb returned.
    PQfinish(conn);
    return result;
}

} // namespace

// On the server, file is ignored and the case's database is used, which is why server-only tests
// pass an empty QString. On files, the file is opened read-only, so a query here cannot change it.
qint64 rawNumber(const QString &file, const QString &sql)
{
    if (onServer()) {
        bool ok = false;
        return serverNumber(sql, &ok);
    }
    sqlite3 *db = nullptr;
    qint64 result = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to 10 s for a lock held by a context or a child instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt *statement = nullptr;
        // Only the first statement of sql is compiled and only its first row's first column is
        // read. A failed prepare or a statement with no row leaves -1.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // Runs whether or not the open succeeded, because sqlite3_open_v2 may hand back a handle even
    // on failure; closing a null handle does nothing.
    sqlite3_close_v2(db);
    return result;
}

// Lets tests damage or extend a file behind the store's back. On files, sqlite3_exec runs every
// ;-separated statement in turn. On the server, PQexec takes the whole string after serverSql has
// quoted it.
bool rawExec(const QString &file, const QString &sql)
{
    if (onServer()) {
        bool ok = false;
        serverNumber(sql, &ok);
        return ok;
    }
    sqlite3 *db = nullptr;
    bool ok = false;
    // Without SQLITE_OPEN_CREATE a missing file is not made and false results.
    // fileOfAnEarlierBuildKeepsItsRecords therefore creates an empty file first.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close_v2(db);
    return ok;
}

// ---------------------------------------------------------------------------
// Child modes

namespace {

// Answers every message of a child with No (or OK) and reports it on stdout.
class ReportingPresenter : public MessagePresenter {
public:
    // Installed for the presenter's whole lifetime and removed in the destructor, so it must be
    // built before the context of a child mode and outlive it.
    ReportingPresenter() { Messages::setPresenter(this); }
    ~ReportingPresenter() override { Messages::setPresenter(nullptr); }
    MessageButton present(const Message &message) override
    {
        say(QStringLiteral("MSG ") + message.caption + QStringLiteral(": ") + message.text);
        // Picking No whenever it is offered ends questions such as Try Again? after one showing,
        // so a child never loops on a failure.
        return (message.buttons & int(MessageButton::No)) ? MessageButton::No : MessageButton::Ok;
    }
};

// hold <file> exclusive|immediate <ms>: holds a lock on a file; releases it
// after <ms> milliseconds, or when stdin closes for -1.
int holdLock(const QStringList &arguments)
{
    // Exit codes: 2 for too few arguments, 3 when the file cannot be opened, 4 when the lock
    // cannot be taken.
    if (arguments.size() < 3)
        return 2;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(arguments[0].toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    // Any word but exclusive takes BEGIN IMMEDIATE. The tests use exclusive to keep the store from
    // opening the file at all, and immediate to block only its writes
    // (reservationThatCouldNotBeRemovedGoesLater).
    const QByteArray begin = arguments[1] == QLatin1String("exclusive") ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
    if (sqlite3_exec(db, begin.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        say(QStringLiteral("FAILED ") + QString::fromUtf8(sqlite3_errmsg(db)));
        return 4;
    }
    say(QStringLiteral("HELD"));
    // A negative time holds the lock until the child's stdin reaches end of file or fails, since
    // read returns 0 or -1 and ends the loop. The tests that pass -1 kill the child to end it.
    const int ms = arguments[2].toInt();
    if (ms >= 0) {
        QThread::msleep(ulong(ms));
    } else {
        char buffer[64];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    // Rolling back releases the lock without changing anything in the file.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    say(QStringLiteral("RELEASED"));
    return 0;
}

// insert <dir> <count> <tag>: inserts persons, writing "ID <n>" for each.
int insertPersons(const QStringList &arguments)
{
    // Each title is <tag>-<i>, so two children with different tags never clash on the title key.
    // Each result is printed even when it is 0, so the parent can spot a failed insert.
    if (arguments.size() < 3)
        return 2;
    ReportingPresenter presenter;
    DataContext context(arguments[0]);
    const int count = arguments[1].toInt();
    for (int i = 0; i < count; ++i) {
        const qint32 id = addPerson(context, arguments[2] + QLatin1Char('-') + QString::number(i));
        say(QStringLiteral("ID ") + QString::number(id));
    }
    say(QStringLiteral("DONE"));
    return 0;
}

// insertpair <dir> <count> <tag>: two windows of one station inserting
// <count> persons each by turns, writing "ID <n>" for each.
int insertPersonsInTwoWindows(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return 2;
    ReportingPresenter presenter;
    DataContext first(arguments[0]);
    DataContext second(arguments[0]);
    // Two contexts in one process, like two windows of one station, take turns: a then b for each
    // i. count 5 gives ten ID lines.
    const int count = arguments[1].toInt();
    for (int i = 0; i < count; ++i) {
        for (DataContext *window : {&first, &second}) {
            const QString title = arguments[2] + (window == &first ? QLatin1String("-a-") : QLatin1String("-b-")) +
                                  QString::number(i);
            say(QStringLiteral("ID ") + QString::number(addPerson(*window, title)));
        }
    }
    say(QStringLiteral("DONE"));
    return 0;
}

// cascade <dir> <person> <pauseAt>: deletes a person with its records and
// stops for good before the <pauseAt>-th write, sync, truncate or delete of
// a file, writing "PAUSE"; writes "DONE <status>" when the delete ends first.
int cascade(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return 2;
    // The fault layer is installed before any file is opened, so the hook below sees the
    // operations of every file the context uses.
    FaultVfs::install();
    ReportingPresenter presenter;
    DataContext context(arguments[0]);
    // Opening every file before the hook is set keeps a file's opening I/O out of the count, so
    // pauseAt counts only what the delete itself does.
    for (int i = 0; i < FileTableCount; ++i)
        context.file(TableId(i)).count(); // every file open before the delete begins
    FileManager &persons = context.persons();
    persons.buffer().setNumber(Per::ID_PERSON, arguments[1].toInt());
    if (persons.fetch(Per::ID_Persons_Key) != StoreStatus::Ok)
        return 3;
    const int pauseAt = arguments[2].toInt();
    // The hook never returns, so the child freezes with each file exactly as it was before
    // operation number pauseAt; the parent ends it from there. If the delete makes fewer
    // operations than pauseAt, DONE follows instead of PAUSE.
    FaultVfs::setIoHook([pauseAt](int number, const QString &what) {
        if (number == pauseAt) {
            say(QStringLiteral("PAUSE ") + what);
            for (;;)
                QThread::sleep(60);
        }
    });
    // Cascading through the Persons relation also deletes the person's records in the other
    // tables, which is why every file was opened above.
    const StoreStatus status = context.relation(TableId::Persons).deleteRecord(false);
    FaultVfs::setIoHook(nullptr);
    say(QStringLiteral("DONE ") + QString::number(int(status)));
    return 0;
}

// open <dir>: opens Persons, writes what it finds and tries to number a
// record, then reads Pins, missing in the folder (the fatal message ends it).
int openFolder(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    ReportingPresenter presenter;
    DataContext context(arguments[0]);
    FileManager &persons = context.persons();
    const qint64 count = persons.count();
    say(QStringLiteral("COUNT %1 READONLY %2").arg(count).arg(persons.isReadOnly() ? 1 : 0));
    say(QStringLiteral("PRIME %1").arg(int(persons.primeForInsert())));
    // The Pins file is not in the folder. In readOnlyFolder it cannot be created there, and the
    // resulting fatal message, reported as an MSG line, ends the child before PINS OPENED.
    context.pins().count();
    say(QStringLiteral("PINS OPENED"));
    return 0;
}

// serverhold <sql>: as another station, runs <sql> in a transaction on the
// test's database, writes "HELD" and keeps the transaction until killed.
int serverHold(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    // This mode takes no connection argument; it uses the case's database that the parent put into
    // the environment.
    PGconn *conn = PQconnectdb(qEnvironmentVariable(kDatabaseVariable).toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        return 3;
    // Nothing is ever committed, so every lock taken by the statement is held until the process is
    // killed.
    for (const QString &sql : {QStringLiteral("BEGIN"), arguments[0]}) {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            say(QStringLiteral("FAILED ") + QString::fromUtf8(PQresultErrorMessage(result)));
            return 4;
        }
        PQclear(result);
    }
    say(QStringLiteral("HELD"));
    for (;;)
        QThread::sleep(60);
}

// serverterminate <connection>: ends, as the superuser, the first session
// found sleeping (in a statement held up on purpose); "TERMINATED" when done.
int serverTerminate(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    // The argument is a connection string, normally the superuser's, since only a privileged
    // session may end others.
    PGconn *conn = PQconnectdb(arguments[0].toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        say(QStringLiteral("FAILED ") + QString::fromUtf8(PQerrorMessage(conn)));
        return 3;
    }
    say(QStringLiteral("READY"));
    QElapsedTimer guard;
    guard.start();
    // Polls every 20 ms for at most 60 s, so it can be started before the session it must end has
    // begun to sleep. Exit 4 when none turns up in time.
    while (guard.elapsed() < 60000) {
        // count counts the non-null results of pg_terminate_backend, so any session found waiting
        // in a sleep makes the result nonzero, whether or not it was actually ended.
        PGresult *result = PQexec(conn, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                        "WHERE wait_event = 'PgSleep'");
        const bool done = PQresultStatus(result) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(result, 0, 0)) != "0";
        PQclear(result);
        if (done) {
            say(QStringLiteral("TERMINATED"));
            PQfinish(conn);
            return 0;
        }
        QThread::msleep(20);
    }
    PQfinish(conn);
    return 4;
}

// servercascade <person>: opens every table, writes "OPENED", and when a line
// comes on stdin deletes the person with its records; "DONE <status>" at the end.
int serverCascade(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    ReportingPresenter presenter;
    // Built without a folder, so it works on the server connection that runChild set from the
    // environment.
    DataContext context;
    for (int i = 0; i < FileTableCount; ++i)
        context.file(TableId(i)).count();
    FileManager &persons = context.persons();
    persons.buffer().setNumber(Per::ID_PERSON, arguments[0].toInt());
    if (persons.fetch(Per::ID_Persons_Key) != StoreStatus::Ok)
        return 3;
    say(QStringLiteral("OPENED"));
    // Any bytes, up to 16, on stdin start the delete. The parent can arrange things between OPENED
    // and that line; end of file gives exit 4 and no delete.
    char line[16];
    if (::read(STDIN_FILENO, line, sizeof line) <= 0)
        return 4;
    const StoreStatus status = context.relation(TableId::Persons).deleteRecord(false);
    say(QStringLiteral("DONE ") + QString::number(int(status)));
    return 0;
}

} // namespace

// Exit code 2 covers both a missing or unknown mode and a mode given too few arguments. Each mode
// returns its own codes beyond that.
int runChild(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    // A child of the server run works on its parent's test database.
    if (onServer())
        DataContext::setServer(qEnvironmentVariable(kDatabaseVariable));
    // The mode is the first argument; the rest is passed on without it, so each mode's arguments
    // start at index 0.
    const QString mode = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (mode == QLatin1String("hold"))
        return holdLock(rest);
    if (mode == QLatin1String("insert"))
        return insertPersons(rest);
    if (mode == QLatin1String("insertpair"))
        return insertPersonsInTwoWindows(rest);
    if (mode == QLatin1String("cascade"))
        return cascade(rest);
    if (mode == QLatin1String("open"))
        return openFolder(rest);
    if (mode == QLatin1String("serverhold"))
        return serverHold(rest);
    if (mode == QLatin1String("serverterminate"))
        return serverTerminate(rest);
    if (mode == QLatin1String("servercascade"))
        return serverCascade(rest);
    return 2;
}

} // namespace trelvane::test
