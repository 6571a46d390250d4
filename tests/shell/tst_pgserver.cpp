// The test server fixture: a private cluster starts as an ordinary process
// (or as the postgres user under root), hands out databases the test role
// owns, keeps committed data over a lost server, and leaves nothing behind.

#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <libpq-fe.h>

using namespace trelvane::test;
using namespace Qt::StringLiterals;

namespace {

// One statement's single value, or the error text prefixed with "error: ".
QString queryOne(PGconn *conn, const char *sql)
{
    PGresult *result = PQexec(conn, sql);
    QString value;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
        value = QString::fromUtf8(PQgetvalue(result, 0, 0));
    else if (PQresultStatus(result) != PGRES_COMMAND_OK)
        value = u"error: "_s + QString::fromUtf8(PQerrorMessage(conn));
    PQclear(result);
    return value;
}

struct Conn {
    explicit Conn(const QString &cs) : c(PQconnectdb(cs.toUtf8().constData())) {}
    ~Conn() { PQfinish(c); }
    bool ok() const { return PQstatus(c) == CONNECTION_OK; }
    PGconn *c;
};

} // namespace

class TestPgServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsConnectsAndCleansUp()
    {
        QString folder;
        {
            PgTestServer server;
            QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
            folder = server.socketFolder();
            QVERIFY(QFileInfo::exists(folder + u"/.s.PGSQL.5432"_s));

            const QString first = server.createDatabase();
            const QString second = server.createDatabase();
            QVERIFY2(!first.isEmpty(), qPrintable(server.errorString()));
            QVERIFY(!second.isEmpty() && second != first);

            Conn conn(server.connectionString(first));
            QVERIFY2(conn.ok(), PQerrorMessage(conn.c));
            QCOMPARE(queryOne(conn.c, "SELECT current_user"), PgTestServer::roleName());
            QCOMPARE(queryOne(conn.c, "SELECT current_database()"), first);
            // The program's role is an ordinary one, and owns its database.
            QCOMPARE(queryOne(conn.c, "SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user"), u"false"_s);
            QCOMPARE(queryOne(conn.c, "CREATE TABLE t (id integer PRIMARY KEY, title text)"), QString());
            // Only the socket: no TCP address.
            QCOMPARE(queryOne(conn.c, "SHOW listen_addresses"), QString());
            QCOMPARE(queryOne(conn.c, "SHOW server_encoding"), u"UTF8"_s);
        }
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    }

    void committedDataSurvivesALostServer()
    {
        PgTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QString db = server.createDatabase();
        QVERIFY(!db.isEmpty());
        {
            Conn conn(server.connectionString(db));
            QVERIFY(conn.ok());
            QCOMPARE(queryOne(conn.c, "CREATE TABLE t (v text)"), QString());
            QCOMPARE(queryOne(conn.c, "INSERT INTO t VALUES ('kept')"), QString());

            server.stop();
            QVERIFY(!server.isRunning());
            QVERIFY(queryOne(conn.c, "SELECT v FROM t").startsWith(u"error: "_s));
        }
        QVERIFY(server.createDatabase().isEmpty());
        QVERIFY(!server.errorString().isEmpty());

        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Conn again(server.connectionString(db));
        QVERIFY2(again.ok(), PQerrorMessage(again.c));
        QCOMPARE(queryOne(again.c, "SELECT v FROM t"), u"kept"_s);
    }

    // A test program that died left its folder; the next server removes it,
    // but never the folder of a program still alive.
    void removesFoldersOfDeadPrograms()
    {
        QProcess gone;
        gone.start(u"true"_s, {});
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QVERIFY(deadPid > 0);

        const QString parent = QFileInfo(PgTestServer().socketFolder()).path();
        QVERIFY(!parent.isEmpty());
        const auto makeFolder = [&](const QString &name, qint64 owner) {
            const QString folder = parent + u"/trelvane-pg-"_s + name;
            QDir().mkpath(folder + u"/data"_s);
            QFile file(folder + u"/owner.pid"_s);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::number(owner));
            return folder;
        };
        const QString abandoned = makeFolder(u"abandoned%1"_s.arg(deadPid), deadPid);
        const QString alive = makeFolder(u"alive%1"_s.arg(QCoreApplication::applicationPid()),
                                         QCoreApplication::applicationPid());
        const auto removeAlive = qScopeGuard([&] { QDir(alive).removeRecursively(); });

        PgTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(!QFileInfo::exists(abandoned));
        QVERIFY(QFileInfo::exists(alive + u"/data"_s));
    }

    void superuserSetUp()
    {
        PgTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY2(server.execAsSuperuser(u"postgres"_s, u"CREATE ROLE reader LOGIN"_s), qPrintable(server.errorString()));
        QVERIFY(!server.execAsSuperuser(u"postgres"_s, u"CREATE ROLE reader LOGIN"_s));
        QVERIFY(server.errorString().contains(u"reader"_s));
    }
};

QTEST_GUILESS_MAIN(TestPgServer)
#include "tst_pgserver.moc"
