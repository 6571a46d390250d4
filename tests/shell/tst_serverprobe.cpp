// The trial connection made at start: against a real private server, a
// socket folder without a server, a refused port, a role or database the
// server does not know and a string libpq cannot read. The host and the
// reason never hold the password, even where libpq's own text quotes it.

#include "data/serverprobe.h"
#include "support/pgserver.h"

#include <QTemporaryDir>
#include <QTest>

using namespace trelvane;
using namespace Qt::StringLiterals;
using trelvane::test::PgTestServer;

class TestServerProbe : public QObject {
    Q_OBJECT

    std::unique_ptr<PgTestServer> m_server;
    QString m_database; // "t1", the first database made

    // Connection strings in the tables below: see PgTestServer::expand.
private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<PgTestServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
        m_database = m_server->createDatabase();
        QVERIFY2(!m_database.isEmpty(), qPrintable(m_server->errorString()));
    }
    void cleanupTestCase() { m_server.reset(); }

    void reachesTheServer_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::newRow("keyword/value") << u"host={sock} port=5432 user=trelvane dbname=t1"_s;
        QTest::newRow("URI with the socket folder as host") << u"postgresql:///t1?host={sock}&user=trelvane"_s;
        QTest::newRow("a password the server does not ask for") << u"host={sock} user=trelvane dbname=t1 password=x"_s;
    }
    void reachesTheServer()
    {
        QFETCH(QString, connectionString);
        const ServerProbe probe = probeServer(m_server->expand(connectionString));
        QVERIFY2(probe.ok, qPrintable(probe.reason));
        QCOMPARE(probe.host, m_server->socketFolder());
        QCOMPARE(probe.reason, QString());
    }

    void namesHostAndReason_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("reason"); // a part of it
        QTest::newRow("no server on the socket")
            << u"host={sock}/none dbname=t1"_s << u"{sock}/none"_s << u"No such file or directory"_s;
        QTest::newRow("nothing listening on the port")
            << u"postgresql://trelvane@127.0.0.1:{port}/t1"_s << u"127.0.0.1"_s << u"Connection refused"_s;
        QTest::newRow("unknown role")
            << u"host={sock} user=stranger dbname=t1"_s << u"{sock}"_s << u"role \"stranger\" does not exist"_s;
        QTest::newRow("unknown database")
            << u"host={sock} user=trelvane dbname=nowhere"_s << u"{sock}"_s << u"database \"nowhere\" does not exist"_s;
        QTest::newRow("unreadable string") << u"host={sock} port"_s << QString() << u"missing \"=\" after \"port\""_s;
    }
    void namesHostAndReason()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, host);
        QFETCH(QString, reason);
        const ServerProbe probe = probeServer(m_server->expand(connectionString));
        QVERIFY(!probe.ok);
        QCOMPARE(probe.host, m_server->expand(host));
        QVERIFY2(probe.reason.contains(reason), qPrintable(probe.reason));
        QCOMPARE(probe.reason, probe.reason.trimmed());
    }

    void neverShowsThePassword_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("password"); // as it must not appear, in any form
        // libpq quotes the bad token, password and all.
        QTest::newRow("URI, badly encoded password")
            << u"postgresql://ann:Wh1sper%zz@127.0.0.1:{port}/t1"_s << u"Wh1sper"_s;
        QTest::newRow("URI, encoded password")
            << u"postgresql://ann:Wh1sper%21@127.0.0.1:{port}/t1"_s << u"Wh1sper"_s;
        QTest::newRow("keyword, quoted password, unreadable string")
            << u"host=127.0.0.1 password='Open Wh1sper' port"_s << u"Wh1sper"_s;
        QTest::newRow("keyword password, refused") << u"host=127.0.0.1 port={port} password=Wh1sper"_s << u"Wh1sper"_s;
        QTest::newRow("password as host name")
            << u"host=Wh1sper.invalid password=Wh1sper.invalid connect_timeout=2"_s << u"Wh1sper"_s;
    }
    void neverShowsThePassword()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, password);
        const ServerProbe probe = probeServer(m_server->expand(connectionString));
        QVERIFY(!probe.ok);
        QVERIFY(!probe.reason.isEmpty());
        QVERIFY2(!probe.reason.contains(password) && !probe.host.contains(password), qPrintable(probe.reason));
    }

    void masksEveryFormOfThePassword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("masked");
        QTest::newRow("as written") << u"a pa ss b"_s << u"password='pa ss'"_s << u"a **** b"_s;
        QTest::newRow("decoded from a URI") << u"x p@ss! y"_s << u"postgresql://u:p%40ss%21@h/d"_s << u"x **** y"_s;
        QTest::newRow("encoded in a URI") << u"'p%40ss'"_s << u"postgresql://u:p%40ss@h/d"_s << u"'****'"_s;
        QTest::newRow("short, as a word") << u"role \"x\" failed"_s << u"password=x"_s << u"role \"****\" failed"_s;
        QTest::newRow("short, inside a word") << u"/tmp/pg-Ax1/x"_s << u"password=x"_s << u"/tmp/pg-Ax1/****"_s;
        QTest::newRow("no password") << u"host h"_s << u"host=h"_s << u"host h"_s;
    }
    void masksEveryFormOfThePassword()
    {
        QFETCH(QString, text);
        QFETCH(QString, connectionString);
        QFETCH(QString, masked);
        QCOMPARE(withoutPassword(text, connectionString), masked);
    }
};

QTEST_GUILESS_MAIN(TestServerProbe)
#include "tst_serverprobe.moc"
