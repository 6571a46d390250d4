/*
 * Runs the store's statements on a PostgreSQL server through libpq, with the connection in
 * nonblocking mode and every wait done by await(). A statement goes through run() or send():
 * settle() first takes the answer of any statement still on its way and keeps it under its ticket,
 * dispatch() reconnects if needed and prepares the text once per connection, and collect() or
 * receive() takes the answer through takeAnswer(), takeResults() and await(). Server failures
 * become SQLite result codes in failure() and codeFor(). ServerResult owns one result and reads
 * its binary-format values.
 */
#include "data/server_p.h"

#include "base/messages.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtEndian>
#include <atomic>
#include <libpq-fe.h>
#include <poll.h>
#include <thread>

// Only warnings and above are shown by default, so the server notices logged at info level stay
// hidden unless the category is enabled.
Q_LOGGING_CATEGORY(lcServer, "trelvane.store.server", QtWarningMsg)

namespace trelvane::store {

namespace {

// Type identifiers of the values bound (the server's built-in types).
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kBytea = 17;

// A null is bound with the text type; its value is sent as null, so the type only has to be one
// the statement accepts.
Oid typeOf(const Bound &value)
{
    switch (value.kind) {
    case Bound::Integer:
        return kInt8;
    case Bound::Bytes:
        return kBytea;
    case Bound::Null:
    case Bound::Text:
        break;
    }
    return kText;
}

// "?N" (the placeholders the managers write) becomes the server's "$N".
QString serverPlaceholders(const QString &sql)
{
    // Built once for all calls. The digits are matched greedily, so "?12" becomes "$12", not "$1"
    // followed by "2".
    static const QRegularExpression placeholder(QStringLiteral("\\?(\\d+)"));
    QString converted = sql;
    converted.replace(placeholder, QStringLiteral("$\\1"));
    return converted;
}

// Maps the server's error class onto the result codes the managers tell apart.
int codeFor(const QByteArray &s)
{
    // The exact state is tested before its class "23", so it gets the more specific code; an empty
    // state falls through to SQLITE_ERROR.
    if (s == "23505")
        return SQLITE_CONSTRAINT_UNIQUE;
    if (s.startsWith("23"))
        return SQLITE_CONSTRAINT;
    // Lock waits over, deadlocks, a statement cancelled while waiting.
    if (s == "55P03" || s == "40P01" || s == "40001" || s == "57014" || s == "55006")
        return SQLITE_BUSY;
    if (s == "42501")
        return SQLITE_READONLY;
    if (s == "XX001" || s == "XX002")
        return SQLITE_CORRUPT;
    if (s.startsWith("53"))
        return SQLITE_FULL;
    if (s.startsWith("08") || s.startsWith("57P"))
        return SQLITE_IOERR;
    return SQLITE_ERROR;
}

// Atomic, so setWaitLimits() may run on another thread than the one waiting in await().
std::atomic<int> g_noticeAfterMs{ServerLink::kNoticeAfterMs};
std::atomic<int> g_giveUpAfterMs{ServerLink::kGiveUpAfterMs};

// Sends the server a request to cancel what the connection runs. On a
// thread of its own: the request opens a connection of its own, which may
// wait as long as the system lets a connection attempt wait.
void cancelOnServer(pg_conn *conn)
{
    // PQgetCancel() copies what the request needs, so the caller may finish the connection right
    // after this returns; the detached thread owns the cancel object and frees it.
    PGcancel *cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    std::thread([cancel] {
        char reason[256];
        PQcancel(cancel, reason, int(sizeof reason));
        PQfreeCancel(cancel);
    }).detach();
}

} // namespace

void ServerLink::setWaitLimits(int noticeAfterMs, int giveUpAfterMs)
{
    g_noticeAfterMs = noticeAfterMs;
    g_giveUpAfterMs = giveUpAfterMs;
}

// Example: for "host=db keepalives=0" every default but keepalives is added; a PG* environment
// variable setting a keyword keeps its default out as well.
std::vector<std::pair<QByteArray, QByteArray>> ServerLink::defaultParameters(const QByteArray &connectionString)
{
    // Seconds, except tcp_user_timeout (milliseconds): a dead peer is found
    // after about 10 + 3 x 5 seconds of silence, unsent data after 30 seconds.
    static const std::pair<const char *, const char *> kDefaults[] = {
        {"connect_timeout", "10"},  {"keepalives", "1"},          {"keepalives_idle", "10"},
        {"keepalives_interval", "5"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "30000"},
    };
    std::vector<std::pair<QByteArray, QByteArray>> added;
    // A string that cannot be parsed gives null, and then every default not set by the environment
    // is added.
    PQconninfoOption *written = PQconninfoParse(connectionString.constData(), nullptr);
    PQconninfoOption *environment = PQconndefaults();
    auto isSet = [](const PQconninfoOption *options, const char *keyword) {
        for (const PQconninfoOption *o = options; o && o->keyword; ++o) {
            if (qstrcmp(o->keyword, keyword) == 0)
                return o->val && *o->val;
        }
        return false;
    };
    for (const auto &[keyword, value] : kDefaults) {
        if (!isSet(written, keyword) && !isSet(environment, keyword))
            added.emplace_back(keyword, value);
    }
    if (written)
        PQconninfoFree(written);
    if (environment)
        PQconninfoFree(environment);
    return added;
}

ServerResult::~ServerResult()
{
    if (m_result)
        PQclear(m_result);
}

// Frees the result held before taking the other's, which is left empty so that it frees nothing.
ServerResult &ServerResult::operator=(ServerResult &&other) noexcept
{
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int ServerResult::rows() const { return m_result ? PQntuples(m_result) : 0; }

bool ServerResult::isNull(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }

// Values come in the binary form (dispatch() asks for it), so the length tells the width: 2, 4 or
// 8 bytes are big-endian integers, 1 byte is a truth value; a null or any other length gives 0.
qint64 ServerResult::integer(int row, int column) const
{
    if (isNull(row, column))
        return 0;
    const char *data = PQgetvalue(m_result, row, column);
    switch (PQgetlength(m_result, row, column)) {
    case 1: // a truth value
        return data[0];
    case 2:
        return qFromBigEndian<qint16>(data);
    case 4:
        return qFromBigEndian<qint32>(data);
    case 8:
        return qFromBigEndian<qint64>(data);
    default:
        return 0;
    }
}

QString ServerResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// An empty value empties the target without building a new string.
void ServerResult::readText(int row, int column, QString &target) const
{
    const int size = PQgetlength(m_result, row, column);
    if (size == 0) {
        target.resize(0);
        return;
    }
    target = QString::fromUtf8(PQgetvalue(m_result, row, column), size);
}

QByteArray ServerResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

// Sums the lengths of every value of every row, the measure a scan uses to size its next page.
qint64 ServerResult::size() const
{
    qint64 bytes = 0;
    const int columns = m_result ? PQnfields(m_result) : 0;
    for (int row = 0; row < rows(); ++row) {
        for (int column = 0; column < columns; ++column)
            bytes += PQgetlength(m_result, row, column);
    }
    return bytes;
}

// A statement without a row count gives an empty text, which reads as 0.
qint64 ServerResult::affected() const { return m_result ? QByteArray(PQcmdTuples(m_result)).toLongLong() : 0; }

ServerLink::ServerLink(const QString &connectionString)
    : m_connectionString(connectionString.toUtf8())
{
}

ServerLink::~ServerLink()
{
    if (m_conn)
        PQfinish(m_conn);
}

// The prepared names belong to the old session and a statement on its way died with it, so both
// are forgotten before a new connection is made.
int ServerLink::connect()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return SQLITE_OK;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_prepared.clear();
    m_onItsWay = 0;
    m_gaveUp = false;
    // The user's string first (expanded), then the defaults it does not set.
    const auto defaults = defaultParameters(m_connectionString);
    // The whole user string is passed as dbname with expansion on, so libpq reads its settings;
    // the defaults added after it are only keywords it does not set.
    std::vector<const char *> keywords{"dbname"};
    std::vector<const char *> values{m_connectionString.constData()};
    for (const auto &[keyword, value] : defaults) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_lastError = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        return SQLITE_CANTOPEN;
    }
    // Nothing the program sends waits on the socket: every wait is await()'s.
    PQsetnonblocking(m_conn, 1);
    PQsetClientEncoding(m_conn, "UTF8");
    // The server's notices (a shutdown under way, ...) go to the store's log, not to standard error.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *message) { qCInfo(lcServer) << QString::fromUtf8(message).trimmed(); }, nullptr);
    // A station that ends in the middle of a statement (killed, or its
    // machine gone) has its transaction rolled back within a second.
    // The lock wait of every statement, as with the files.
    const QByteArray setUp = "SET client_min_messages = warning; SET client_connection_check_interval = 1000; "
                             "SET lock_timeout = " +
                             QByteArray::number(kLockWaitMs);
    // runPlain() may have given the connection up already, so it is finished only when still
    // there.
    if (const int rc = runPlain(setUp.constData()); rc != SQLITE_OK) {
        if (m_conn)
            PQfinish(m_conn);
        m_conn = nullptr;
        return SQLITE_CANTOPEN;
    }
    // The reservations marked before a lost connection keep their owner:
    // its lock is taken again at once, unless another start holds it now
    // (then it is removing them, and the next reservation takes a new key).
    m_ownerHeld = false;
    // pg_try_advisory_lock() answers a truth value; "SELECT 1 WHERE" turns it into a row only when
    // the lock was taken, which runPlain() reports through `held`. A failed relock on a live
    // connection leaves the connection in use without the key.
    if (m_owner) {
        const QByteArray relock = "SELECT 1 WHERE pg_try_advisory_lock(" + QByteArray::number(kReservationLockClass) +
                                  ", " + QByteArray::number(m_owner) + ')';
        bool held = false;
        if (runPlain(relock.constData(), &held) != SQLITE_OK && !m_conn)
            return SQLITE_CANTOPEN;
        m_ownerHeld = held;
    }
    return SQLITE_OK;
}

bool ServerLink::lost() const { return !m_conn || PQstatus(m_conn) != CONNECTION_OK; }

// m_waiting is set for the whole of await(); a statement started before that wait ends would
// interleave with it on the one connection.
bool ServerLink::refuseNested()
{
    if (!m_waiting)
        return false;
    m_lastError = QStringLiteral("the database server is still answering an earlier request");
    return true;
}

// The cancel request is made before PQfinish(), since it needs the connection. m_transaction is
// left as it is, so inside a transaction ensureConnected() refuses a new connection until
// rollback() clears it.
int ServerLink::abandon(const QString &why)
{
    qCWarning(lcServer) << why;
    cancelOnServer(m_conn);
    PQfinish(m_conn);
    m_conn = nullptr;
    m_prepared.clear();
    m_onItsWay = 0;
    m_gaveUp = true;
    m_lastError = why;
    return SQLITE_INTERRUPT;
}

int ServerLink::await()
{
    if (!m_conn)
        return failure(nullptr);
    const int socket = PQsocket(m_conn);
    const int noticeAfter = g_noticeAfterMs.load();
    const int giveUpAfter = g_giveUpAfterMs.load();
    QElapsedTimer clock;
    clock.start();
    bool notice = false;
    m_waiting = true;
    // Every return of the loop passes here, so the notice is closed and m_waiting cleared on
    // success, failure and giving up alike.
    auto done = [&](int rc) {
        if (notice)
            Messages::endWait();
        m_waiting = false;
        return rc;
    };
    for (;;) {
        // Flushing first sends what nonblocking mode left unsent; the answer counts as ready only
        // once nothing is left to send and PQisBusy() says a result can be taken without blocking.
        const int flushed = PQflush(m_conn); // 0: all sent, 1: more to send
        if (flushed < 0 || !PQconsumeInput(m_conn))
            return done(failure(nullptr));
        if (flushed == 0 && !PQisBusy(m_conn))
            return done(SQLITE_OK);
        const qint64 waited = clock.elapsed();
        if (waited >= giveUpAfter) {
            return done(abandon(QStringLiteral("the database server did not answer within %1 seconds")
                                    .arg(QString::number(giveUpAfter / 1000.0))));
        }
        if (!notice && waited >= noticeAfter) {
            notice = true;
            Messages::beginWait(Message{QStringLiteral("Database Server"),
                                        QStringLiteral("Waiting for the database server to answer\u2026"),
                                        MessageIcon::Information, int(MessageButton::Cancel), MessageButton::Cancel});
        }
        if (notice && Messages::waitCancelled())
            return done(abandon(QStringLiteral("the wait for the database server was cancelled")));
        // Short slices while the notice is up, so that it stays alive.
        const qint64 until = notice ? 50 : std::min<qint64>(noticeAfter - waited, giveUpAfter - waited);
        // Writability is watched only while data is still unsent (flushed == 1).
        pollfd watch{socket, short(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        ::poll(&watch, 1, int(std::clamp<qint64>(until, 1, 50)));
    }
}

int ServerLink::takeResults(pg_result **first)
{
    *first = nullptr;
    // libpq takes no new statement until every result of the last one is read, so the loop reads
    // to the closing null; only the first is kept. await() before each PQgetResult() keeps it from
    // blocking.
    for (;;) {
        if (const int rc = await(); rc != SQLITE_OK) {
            if (*first)
                PQclear(*first);
            *first = nullptr;
            return rc;
        }
        PGresult *result = PQgetResult(m_conn);
        if (!result)
            return SQLITE_OK;
        if (!*first)
            *first = result;
        else
            PQclear(result);
    }
}

int ServerLink::takeAnswer(pg_result **answer, bool *gaveRows)
{
    if (const int rc = takeResults(answer); rc != SQLITE_OK)
        return rc;
    // A missing answer counts as a failure; failure() frees the answer it is given.
    const ExecStatusType status = *answer ? PQresultStatus(*answer) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return failure(*answer);
    *gaveRows = status == PGRES_TUPLES_OK && PQntuples(*answer) > 0;
    return SQLITE_OK;
}

// The plain query protocol, unlike prepared statements, takes several statements in one text.
int ServerLink::runPlain(const char *sql, bool *gaveRow)
{
    if (!PQsendQuery(m_conn, sql))
        return failure(nullptr);
    PGresult *answer = nullptr;
    bool rows = false;
    if (const int rc = takeAnswer(&answer, &rows); rc != SQLITE_OK)
        return rc;
    if (gaveRow)
        *gaveRow = rows;
    PQclear(answer);
    return SQLITE_OK;
}

int ServerLink::failure(pg_result *result)
{
    // Copied: the texts belong to the result, freed below.
    const QByteArray state(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr);
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    m_lastError = QString::fromUtf8(primary ? primary : PQerrorMessage(m_conn)).trimmed();
    if (m_lastError.isEmpty())
        m_lastError = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    // A lost connection gives SQLITE_IOERR whatever the state says, and its text is prefixed
    // unless it already names the server.
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    if (lost && !m_lastError.contains(QLatin1String("server")))
        m_lastError = QStringLiteral("the connection to the server was lost: ") + m_lastError;
    if (result)
        PQclear(result);
    return lost ? SQLITE_IOERR : codeFor(state);
}

bool ServerLink::inTransaction()
{
    // Taking a pending answer first lets the status describe the finished statement. A failed
    // transaction (PQTRANS_INERROR) counts as open, so rollback() still sends ROLLBACK.
    settle();
    if (!m_conn)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

namespace {

// The values of one statement as libpq takes them (texts and numbers in the
// text form, bytes in the binary form).
struct Parameters {
    // Integers are sent as decimal text held in `numbers`, so their pointers stay valid while the
    // object lives; it must outlive the send it is used for. Text-format values are read up to
    // their closing zero, which QByteArray data provides; format 0 is the default.
    explicit Parameters(const std::vector<Bound> &values)
        : count(int(values.size()))
        , data(values.size())
        , lengths(values.size())
        , formats(values.size())
        , types(values.size())
        , numbers(values.size())
    {
        for (size_t i = 0; i < values.size(); ++i) {
            const Bound &value = values[i];
            types[i] = typeOf(value);
            switch (value.kind) {
            case Bound::Null:
                data[i] = nullptr;
                break;
            case Bound::Integer:
                numbers[i] = QByteArray::number(value.integer);
                data[i] = numbers[i].constData();
                lengths[i] = int(numbers[i].size());
                break;
            case Bound::Text:
                data[i] = value.bytes.constData();
                lengths[i] = int(value.bytes.size());
                break;
            case Bound::Bytes:
                // A null data pointer would send SQL null, so an empty null byte array is given ""
                // and is sent as zero bytes instead.
                data[i] = value.bytes.isNull() ? "" : value.bytes.constData();
                lengths[i] = int(value.bytes.size());
                formats[i] = 1;
                break;
            }
        }
    }

    int count;
    std::vector<const char *> data;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    std::vector<QByteArray> numbers;
};

} // namespace

int ServerLink::ensureConnected()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return SQLITE_OK;
    // A lost connection is taken up again between transactions only: what
    // is left of a transaction must never run on its own.
    if (m_transaction) {
        m_lastError = QStringLiteral("the connection to the server was lost in the middle of a transaction");
        return SQLITE_IOERR;
    }
    // A failed connection is reported as SQLITE_IOERR, its reason kept in lastError().
    return connect() == SQLITE_OK ? SQLITE_OK : SQLITE_IOERR;
}

int ServerLink::dispatch(const QString &sql, const std::vector<Bound> &values)
{
    if (refuseNested())
        return SQLITE_BUSY;
    if (const int rc = ensureConnected(); rc != SQLITE_OK)
        return rc;
    const Parameters parameters(values);
    // The lookup inserts an empty entry first, so the first statement is named "trelvane_1"; on
    // failure the entry is removed and the next call prepares the text again.
    QByteArray &name = m_prepared[sql];
    if (name.isEmpty()) {
        const QByteArray candidate = "trelvane_" + QByteArray::number(m_prepared.size());
        const QByteArray text = serverPlaceholders(sql).toUtf8();
        PGresult *prepared = nullptr;
        int rc = PQsendPrepare(m_conn, candidate.constData(), text.constData(), parameters.count,
                               parameters.types.data())
                     ? takeResults(&prepared)
                     : failure(nullptr);
        if (rc == SQLITE_OK && (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK))
            rc = failure(prepared);
        if (rc != SQLITE_OK) {
            m_prepared.remove(sql);
            return rc;
        }
        PQclear(prepared);
        name = candidate;
    }
    // The last argument asks for binary results, which ServerResult::integer() decodes.
    if (!PQsendQueryPrepared(m_conn, name.constData(), parameters.count, parameters.data.data(),
                             parameters.lengths.data(), parameters.formats.data(), 1))
        return failure(nullptr);
    // Tickets count up from 1 and are never reused, so 0 can mean none.
    m_onItsWay = ++m_tickets;
    return SQLITE_OK;
}

int ServerLink::collect(ServerResult *result)
{
    // Cleared before the wait, so even a failed answer leaves no statement on its way.
    m_onItsWay = 0;
    // The statement's answer is one result; the end of it is a null.
    PGresult *answer = nullptr;
    bool gaveRows = false;
    if (const int rc = takeAnswer(&answer, &gaveRows); rc != SQLITE_OK)
        return rc;
    if (result)
        *result = ServerResult(answer);
    else
        PQclear(answer);
    return gaveRows ? SQLITE_ROW : SQLITE_OK;
}

void ServerLink::settle()
{
    // Inside a wait the answer is the wait's to take; settling here would read the same results
    // twice.
    if (!m_onItsWay || m_waiting)
        return;
    const quint64 ticket = m_onItsWay;
    Kept kept;
    kept.code = collect(&kept.result);
    m_kept.emplace(ticket, std::move(kept));
}

// Example: a scan sends its next page as ticket 5 and its visitor runs an update; settle() keeps
// ticket 5's answer in m_kept before the update is sent, and receive(5) then finds it there.
int ServerLink::run(const QString &sql, const std::vector<Bound> &values, ServerResult *result)
{
    settle();
    const int rc = dispatch(sql, values);
    return rc == SQLITE_OK ? collect(result) : rc;
}

int ServerLink::send(const QString &sql, const std::vector<Bound> &values, quint64 *ticket)
{
    settle();
    const int rc = dispatch(sql, values);
    *ticket = rc == SQLITE_OK ? m_onItsWay : 0;
    return rc;
}

int ServerLink::receive(quint64 ticket, ServerResult *result)
{
    // A kept answer is given once and then erased, with the code it got when it was taken.
    if (const auto kept = m_kept.find(ticket); kept != m_kept.end()) {
        const int code = kept->second.code;
        if (result)
            *result = std::move(kept->second.result);
        m_kept.erase(kept);
        return code;
    }
    if (refuseNested())
        return SQLITE_BUSY;
    // Ticket 0 (a failed send) or a ticket already taken cannot be waited for.
    if (!ticket || ticket != m_onItsWay) {
        m_lastError = QStringLiteral("no such statement was sent");
        return SQLITE_MISUSE;
    }
    return collect(result);
}

int ServerLink::begin()
{
    if (refuseNested())
        return SQLITE_BUSY;
    // Connects here while m_transaction is still false, since ensureConnected() would refuse once
    // it is set; the flag is set only when BEGIN succeeds.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        if (connect() != SQLITE_OK)
            return SQLITE_IOERR;
    }
    const int rc = run(QStringLiteral("BEGIN"), {});
    m_transaction = rc == SQLITE_OK;
    return rc;
}

int ServerLink::commit()
{
    settle(); // the answer of a statement on its way tells whether the transaction failed
    // Sending COMMIT in a failed transaction would only roll it back, so it is rolled back here
    // and reported as an error.
    if (m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        // A statement of the transaction failed: the server throws it all away.
        rollback();
        m_lastError = QStringLiteral("the transaction failed and was rolled back");
        return SQLITE_ERROR;
    }
    const int rc = run(QStringLiteral("COMMIT"), {});
    // A failed COMMIT leaves m_transaction set until the caller's rollback() clears it.
    if (rc == SQLITE_OK)
        m_transaction = false;
    return rc;
}

void ServerLink::rollback()
{
    // The answer to ROLLBACK is not looked at; the flag is cleared whatever happens, so the next
    // statement may connect again.
    if (inTransaction())
        run(QStringLiteral("ROLLBACK"), {});
    m_transaction = false;
}

} // namespace trelvane::store
