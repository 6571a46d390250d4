/*
 * Runs a throwaway PostgreSQL cluster for tests: the constructor picks a folder, creates the
 * cluster with initdb and starts the server, which listens only on a Unix socket inside that
 * folder. When the test runs as root, the tools and the server are started as the user postgres.
 * Failures are recorded in m_error rather than thrown, and callers read it after a false or empty
 * result. stop shuts the server down but keeps the folder, so start can bring the same cluster
 * back; QTemporaryDir removes the folder when m_dir is destroyed.
 */
#include "support/pgserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cerrno>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace trelvane::test {

namespace {

// Limits for the server's start and its readiness, and for each run of a cluster tool such as
// initdb.
constexpr int kStartSeconds = 30;
constexpr int kToolSeconds = 60;

// The value of a keyword/value connection string, quoted.
QString quoted(const QString &value)
{
    QString text = value;
    // Backslashes are doubled before quotes are escaped, so the escapes added for quotes are not
    // doubled again: O'Neil becomes 'O\'Neil'.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Every folder from `path` up to the root can be passed through by others.
bool reachableByOthers(const QString &path)
{
    QDir dir(path);
    for (;;) {
        struct stat st {};
        // A folder that stat cannot read, or that lacks execute permission for others, fails the
        // whole path.
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
        if (dir.isRoot())
            return true;
        dir.cdUp();
    }
}

// Where the cluster's folder goes: the temporary folder, unless the server's
// user could not reach it or the socket's path would be too long.
QString clusterParent(bool asPostgres)
{
    const QString temp = QDir::tempPath();
    // Room is kept within sun_path for the cluster folder's name and the socket's file name that
    // go below the parent.
    const qsizetype longest = qsizetype(sizeof(sockaddr_un::sun_path)) - 40;
    if (QFile::encodeName(temp).size() > longest || (asPostgres && !reachableByOthers(temp)))
        return QStringLiteral("/tmp");
    return temp;
}

// Folders of servers whose test program died before it could remove them
// (a crash, an abort, a kill): each names its owner in "owner.pid".
void removeAbandoned(const QString &parent)
{
    const QStringList folders =
        QDir(parent).entryList({QStringLiteral("trelvane-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QString folder = parent + QLatin1Char('/') + name;
        QFile owner(folder + QStringLiteral("/owner.pid"));
        if (!owner.open(QIODevice::ReadOnly))
            continue; // not ours, or still being made
        bool ok = false;
        const pid_t pid = pid_t(owner.readAll().trimmed().toLong(&ok));
        owner.close();
        // kill with signal 0 only probes; ESRCH means no such process, while a live process of
        // another user (EPERM) keeps its folder.
        if (ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(folder).removeRecursively();
    }
}

// Owns one libpq connection and closes it in the destructor; a failed connect is reported through
// ok and error, not thrown.
class Connection {
public:
    explicit Connection(const QString &connectionString)
        : m_conn(PQconnectdb(connectionString.toUtf8().constData()))
    {
    }
    ~Connection() { PQfinish(m_conn); }
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(); }
    // Runs one statement; empty when it succeeded, else the server's reason.
    QString exec(const QString &sql)
    {
        PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        // Statements and queries both count as success; any other status returns libpq's message
        // for the connection.
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? QString() : error();
    }
    // The values of the first column of a query's rows.
    QStringList column(const QString &sql)
    {
        PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
        QStringList values;
        // A failed query gives an empty list, because the status is checked before each row.
        for (int row = 0; PQresultStatus(result) == PGRES_TUPLES_OK && row < PQntuples(result); ++row)
            values.append(QString::fromUtf8(PQgetvalue(result, row, 0)));
        PQclear(result);
        return values;
    }

private:
    PGconn *m_conn;
};

} // namespace

PgTestServer::PgTestServer()
{
    // The server refuses to run as root, so a root test hands the cluster to the user postgres.
    m_asPostgres = ::geteuid() == 0;
    if (m_asPostgres) {
        const passwd *pw = ::getpwnam("postgres");
        // After each early return below, the cluster is never made, so start fails and keeps the
        // reason set here.
        if (!pw) {
            m_error = QStringLiteral("running as root, but there is no user \"postgres\" to run the server");
            return;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
    }
    if (!QFileInfo(binFolder() + QStringLiteral("/postgres")).isExecutable()) {
        m_error = QStringLiteral("no PostgreSQL 15 server in %1 (package postgresql)").arg(binFolder());
        return;
    }

    const QString parent = clusterParent(m_asPostgres);
    removeAbandoned(parent);
    m_dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/trelvane-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a folder for the server: ") + m_dir->errorString();
        m_dir.reset();
        return;
    }
    // The owner file lets removeAbandoned in a later run delete this folder if this process dies
    // without cleaning up.
    QFile owner(m_dir->filePath(QStringLiteral("owner.pid")));
    if (owner.open(QIODevice::WriteOnly))
        owner.write(QByteArray::number(qint64(::getpid())));
    owner.close();
    // Only the top folder changes owner; initdb, run as postgres, creates everything inside it.
    if (m_asPostgres && ::chown(QFile::encodeName(m_dir->path()).constData(), m_uid, m_gid) != 0) {
        m_error = QStringLiteral("cannot hand %1 to the user postgres").arg(m_dir->path());
        return;
    }
    if (initCluster())
        start();
}

PgTestServer::~PgTestServer() { stop(); }

bool PgTestServer::isRunning() const { return m_server && m_server->state() == QProcess::Running; }

QString PgTestServer::connectionString(const QString &database) const
{
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(quoted(socketFolder()), QString::number(port()), quoted(roleName()), quoted(database));
}

QString PgTestServer::superuserConnectionString(const QString &database) const
{
    return QStringLiteral("host=%1 port=%2 user=postgres dbname=%3")
        .arg(quoted(socketFolder()), QString::number(port()), quoted(database));
}

// Runs one of the cluster's programs to its end, as the server's user.
bool PgTestServer::runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // Merged channels make the failure message below include what the tool wrote on stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const bool asPostgres = m_asPostgres;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // The modifier runs in the child between fork and exec. Groups and the group id are set before
    // the user id, because once the user is no longer root neither may be changed. If any step
    // fails, the child exits with 127 and the tool counts as failed.
    process.setChildProcessModifier([asPostgres, uid, gid] {
        if (asPostgres && (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(127);
    });
    process.start(binFolder() + QLatin1Char('/') + tool, arguments);
    if (!process.waitForFinished(kToolSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        m_error = QStringLiteral("%1 did not finish within %2 s").arg(tool).arg(kToolSeconds);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed (exit %2): %3")
                      .arg(tool)
                      .arg(process.exitCode())
                      .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PgTestServer::initCluster()
{
    const QString data = m_dir->filePath(QStringLiteral("data"));
    // Trust authentication with a superuser named postgres lets every role, the test's own
    // included, connect without a password until requirePassword; --no-sync skips flushing the new
    // files to disk.
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("--pgdata=") + data, QStringLiteral("--username=postgres"),
                  QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                  QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync"),
                  QStringLiteral("--no-instructions")}))
        return false;

    // Only the socket in our folder; crash safety traded for speed (but not
    // synchronous_commit: a commit must survive an immediate stop).
    QFile conf(data + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append | QIODevice::Text)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(conf.fileName(), conf.errorString());
        return false;
    }
    // Appended lines override earlier ones in postgresql.conf, since the last setting of a name
    // wins. An empty listen_addresses turns TCP off, which leaves the socket in the cluster folder
    // as the only way in.
    conf.write(QStringLiteral("\nlisten_addresses = ''\n"
                              "unix_socket_directories = %1\n"
                              "port = %2\n"
                              "fsync = off\n"
                              "full_page_writes = off\n"
                              "shared_buffers = 32MB\n"
                              "max_connections = 60\n"
                              "max_parallel_workers_per_gather = 0\n"
                              "wal_level = minimal\n"
                              "max_wal_senders = 0\n"
                              "max_wal_size = 256MB\n")
                   .arg(quoted(m_dir->path()), QString::number(port()))
                   .toUtf8());
    return true;
}

bool PgTestServer::start()
{
    if (isRunning())
        return true;
    // initdb writes PG_VERSION, so its absence means the cluster was never fully made; an error
    // kept from the constructor stays as the reason.
    if (!m_dir || !QFileInfo::exists(m_dir->filePath(QStringLiteral("data/PG_VERSION")))) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no cluster to start");
        return false;
    }
    m_error.clear();
    m_server = std::make_unique<QProcess>();
    m_server->setWorkingDirectory(m_dir->path());
    // The log goes to a file, so a full pipe can never stall the server.
    m_server->setStandardOutputFile(m_dir->filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_server->setStandardErrorFile(m_dir->filePath(QStringLiteral("server.log")), QIODevice::Append);
    const bool asPostgres = m_asPostgres;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // The same change of user as in runTool, needed when the test runs as root.
    m_server->setChildProcessModifier([asPostgres, uid, gid] {
        if (asPostgres && (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(127);
        // After the change of user, which would clear it: the server ends
        // when the test program does, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
    m_server->start(binFolder() + QStringLiteral("/postgres"),
                    {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data"))});
    if (!m_server->waitForStarted(kStartSeconds * 1000)) {
        m_error = QStringLiteral("cannot start postgres: ") + m_server->errorString();
        m_server.reset();
        return false;
    }
    // stop also resets m_server, so after a failed start isRunning is false.
    if (!waitUntilReady()) {
        stop();
        return false;
    }
    Connection admin(superuserConnectionString());
    if (!admin.ok()) {
        m_error = QStringLiteral("cannot connect as superuser: ") + admin.error();
        stop();
        return false;
    }
    // The role exists already when the same cluster starts again.
    admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(roleName()));
    return true;
}

bool PgTestServer::waitUntilReady()
{
    // Each probe gives up after two seconds, so one slow attempt cannot use up the whole start
    // limit.
    const QByteArray probe = (superuserConnectionString() + QStringLiteral(" connect_timeout=2")).toUtf8();
    QDeadlineTimer deadline(kStartSeconds * 1000);
    while (!deadline.hasExpired()) {
        if (PQping(probe.constData()) == PQPING_OK)
            return true;
        // Waiting 50 ms for the process to end also paces the probes, and it catches a server that
        // quits during start without waiting out the deadline.
        if (m_server->waitForFinished(50)) {
            m_error = QStringLiteral("postgres ended at start (exit %1): %2")
                          .arg(m_server->exitCode())
                          .arg(logTail());
            return false;
        }
    }
    m_error = QStringLiteral("postgres did not accept connections within %1 s: %2").arg(kStartSeconds).arg(logTail());
    return false;
}

void PgTestServer::stop()
{
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        // SIGQUIT is the server's immediate shutdown.
        ::kill(pid_t(m_server->processId()), SIGQUIT);
        // A server that has not ended 10 seconds after SIGQUIT is killed outright.
        if (!m_server->waitForFinished(10000)) {
            m_server->kill();
            m_server->waitForFinished();
        }
    }
    // m_dir stays, so start can run the same cluster again.
    m_server.reset();
}

QString PgTestServer::createDatabase()
{
    if (!isRunning()) {
        m_error = QStringLiteral("the server is not running");
        return {};
    }
    // Names count up from the object's counter (t1, t2 and so on) and are never reused, even when
    // the CREATE fails.
    const QString name = QStringLiteral("t%1").arg(++m_databases);
    if (!execAsSuperuser(QStringLiteral("postgres"),
                         QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, roleName())))
        return {};
    return name;
}

bool PgTestServer::execAsSuperuser(const QString &database, const QString &sql)
{
    // Each call opens and closes its own superuser connection to `database`; a failed connect and
    // a failed statement both land in m_error.
    Connection admin(superuserConnectionString(database));
    if (!admin.ok()) {
        m_error = admin.error();
        return false;
    }
    const QString failure = admin.exec(sql);
    if (!failure.isEmpty())
        m_error = failure;
    return failure.isEmpty();
}

qint64 PgTestServer::sessionProcess(const QString &database)
{
    Connection admin(superuserConnectionString(database));
    if (!admin.ok()) {
        m_error = admin.error();
        return 0;
    }
    // The query leaves out this admin connection and background processes, so only client sessions
    // on the database remain.
    const QStringList found = admin.column(QStringLiteral(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
        "AND backend_type = 'client backend'"));
    // Exactly one session is required: with two, the error reads "2 sessions on t1" and 0 is
    // returned.
    if (found.size() != 1) {
        m_error = QStringLiteral("%1 sessions on %2").arg(found.size()).arg(database);
        return 0;
    }
    return found.constFirst().toLongLong();
}

bool PgTestServer::requirePassword(const QString &password)
{
    QFile hba(m_dir->filePath(QStringLiteral("data/pg_hba.conf")));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(hba.fileName(), hba.errorString());
        return false;
    }
    // The file is replaced whole. postgres keeps trust, so these admin connections still work,
    // while every other role must give a SCRAM password.
    hba.write("local all postgres trust\nlocal all all scram-sha-256\n");
    hba.close();
    QString literal = password;
    // Doubling single quotes makes the password a valid SQL literal, so it's becomes 'it''s'.
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    // The password is set first; then pg_reload_conf makes the server read the new pg_hba.conf
    // without a restart.
    return execAsSuperuser(QStringLiteral("postgres"),
                           QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(roleName(), literal)) &&
           execAsSuperuser(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"));
}

QString PgTestServer::logTail() const
{
    QFile log(m_dir->filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no server log)");
    const QByteArray all = log.readAll();
    // Only the last 2000 bytes go into error messages, which keeps them short.
    return QString::fromLocal8Bit(all.right(2000)).trimmed();
}


QString PgTestServer::expand(QString text) const
{
    text.replace(QStringLiteral("{sock}"), socketFolder());
    // Every {port} in the text gets the same port, taken fresh for each call.
    text.replace(QStringLiteral("{port}"), QString::number(unusedTcpPort()));
    return text;
}

int PgTestServer::unusedTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname then
    // reports; 0 is returned if any step fails.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port; // bound, never listened on, closed: connections are refused
}

} // namespace trelvane::test
