#pragma once
// A private PostgreSQL 15 server for one test program: a fresh cluster in a
// temporary folder, listening only on a Unix socket in that folder (no TCP),
// with fsync off for speed. Started by the constructor, stopped at once
// (immediate shutdown) and removed by the destructor; should the test
// program die, the server gets SIGQUIT and ends too, and the next server
// made removes the folder left behind.
//
// initdb refuses root: when the tests run as root, the cluster's programs run
// as the `postgres` user the server package creates, and the folder is handed
// to that user.
//
// Roles: the superuser "postgres" (for set-up only) and the ordinary role
// "trelvane" (no superuser, no CREATEDB), which owns every database made by
// createDatabase(). Authentication is `trust`: only the folder's owner (and
// root) can reach the socket.
//
//     PgTestServer server;
//     QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
//     const QString cs = server.connectionString(server.createDatabase());

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace trelvane::test {

class PgTestServer {
public:
    PgTestServer(); // initdb and start; see isRunning() / errorString()
    ~PgTestServer(); // stop (immediate) and remove the folder

    PgTestServer(const PgTestServer &) = delete;
    PgTestServer &operator=(const PgTestServer &) = delete;

    bool isRunning() const;
    // Why the server could not start, or why the last call failed.
    QString errorString() const { return m_error; }

    // libpq keyword/value connection string for `database` as the test role
    // (or as the superuser): host (the socket folder), port, user, dbname.
    QString connectionString(const QString &database) const;
    QString superuserConnectionString(const QString &database = QStringLiteral("postgres")) const;

    // A fresh, empty database owned by the test role ("t1", "t2", ...);
    // empty on failure (errorString() says why).
    QString createDatabase();

    // Runs SQL as the superuser in `database` (set-up and fault injection,
    // e.g. ending other sessions). False on failure (errorString() says why).
    bool execAsSuperuser(const QString &database, const QString &sql);

    // The server process of the one session on `database` (a program's
    // connection, for stopping it with SIGSTOP or ending it); 0 when there
    // is not exactly one (errorString() says why).
    qint64 sessionProcess(const QString &database);

    // From now on the test role must log in with `password` (scram-sha-256);
    // the superuser still needs none. False on failure (errorString()).
    bool requirePassword(const QString &password);

    // Stops the server at once, as if it had been lost; start() brings the
    // same cluster back (committed data survives).
    void stop();
    bool start();

    static QString roleName() { return QStringLiteral("trelvane"); }
    QString socketFolder() const { return m_dir ? m_dir->path() : QString(); }
    int port() const { return 5432; }
    // A TCP port on 127.0.0.1 that nothing listens on (just now).
    static int unusedTcpPort();
    // For connection strings in test tables: `text` with "{sock}" replaced by
    // the socket folder and "{port}" by unusedTcpPort().
    QString expand(QString text) const;
    // Where Debian puts the server's programs.
    static QString binFolder() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }

private:
    bool initCluster();
    bool runTool(const QString &tool, const QStringList &arguments);
    bool waitUntilReady();
    QString logTail() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_error;
    int m_databases = 0;
    bool m_asPostgres = false; // running as root: the cluster runs as `postgres`
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};

} // namespace trelvane::test
