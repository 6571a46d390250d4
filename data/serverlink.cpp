#include "data/server_p.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtEndian>
#include <libpq-fe.h>

Q_LOGGING_CATEGORY(lcServer, "trelvane.store.server", QtWarningMsg)

namespace trelvane::store {

namespace {

// Type identifiers of the values bound (the server's built-in types).
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kBytea = 17;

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
    static const QRegularExpression placeholder(QStringLiteral("\\?(\\d+)"));
    QString converted = sql;
    converted.replace(placeholder, QStringLiteral("$\\1"));
    return converted;
}

// Maps the server's error class onto the result codes the managers tell apart.
int codeFor(const QByteArray &s)
{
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

} // namespace

ServerResult::~ServerResult()
{
    if (m_result)
        PQclear(m_result);
}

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

int ServerLink::connect()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return SQLITE_OK;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_prepared.clear();
    m_conn = PQconnectdb(m_connectionString.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_lastError = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        return SQLITE_CANTOPEN;
    }
    PQsetClientEncoding(m_conn, "UTF8");
    // The server's notices (a shutdown under way, ...) go to the store's log, not to standard error.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *message) { qCInfo(lcServer) << QString::fromUtf8(message).trimmed(); }, nullptr);
    PQclear(PQexec(m_conn, "SET client_min_messages = warning"));
    // A station that ends in the middle of a statement (killed, or its
    // machine gone) has its transaction rolled back within a second.
    PQclear(PQexec(m_conn, "SET client_connection_check_interval = 1000"));
    // The lock wait of every statement, as with the files.
    const QByteArray wait = "SET lock_timeout = " + QByteArray::number(kLockWaitMs);
    PQclear(PQexec(m_conn, wait.constData()));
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
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    if (lost && !m_lastError.contains(QLatin1String("server")))
        m_lastError = QStringLiteral("the connection to the server was lost: ") + m_lastError;
    if (result)
        PQclear(result);
    return lost ? SQLITE_IOERR : codeFor(state);
}

bool ServerLink::inTransaction()
{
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
    return connect() == SQLITE_OK ? SQLITE_OK : SQLITE_IOERR;
}

int ServerLink::dispatch(const QString &sql, const std::vector<Bound> &values)
{
    if (const int rc = ensureConnected(); rc != SQLITE_OK)
        return rc;
    const Parameters parameters(values);
    QByteArray &name = m_prepared[sql];
    if (name.isEmpty()) {
        const QByteArray candidate = "trelvane_" + QByteArray::number(m_prepared.size());
        const QByteArray text = serverPlaceholders(sql).toUtf8();
        PGresult *prepared =
            PQprepare(m_conn, candidate.constData(), text.constData(), parameters.count, parameters.types.data());
        if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
            m_prepared.remove(sql);
            return failure(prepared);
        }
        PQclear(prepared);
        name = candidate;
    }
    if (!PQsendQueryPrepared(m_conn, name.constData(), parameters.count, parameters.data.data(),
                             parameters.lengths.data(), parameters.formats.data(), 1))
        return failure(nullptr);
    m_onItsWay = ++m_tickets;
    return SQLITE_OK;
}

int ServerLink::collect(ServerResult *result)
{
    m_onItsWay = 0;
    PGresult *answer = PQgetResult(m_conn);
    // The statement's answer is one result; the end of it is a null.
    while (PGresult *more = PQgetResult(m_conn))
        PQclear(more);
    const ExecStatusType status = answer ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return failure(answer);
    const bool gaveRows = status == PGRES_TUPLES_OK && PQntuples(answer) > 0;
    if (result)
        *result = ServerResult(answer);
    else
        PQclear(answer);
    return gaveRows ? SQLITE_ROW : SQLITE_OK;
}

void ServerLink::settle()
{
    if (!m_onItsWay)
        return;
    const quint64 ticket = m_onItsWay;
    Kept kept;
    kept.code = collect(&kept.result);
    m_kept.emplace(ticket, std::move(kept));
}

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
    if (const auto kept = m_kept.find(ticket); kept != m_kept.end()) {
        const int code = kept->second.code;
        if (result)
            *result = std::move(kept->second.result);
        m_kept.erase(kept);
        return code;
    }
    if (!ticket || ticket != m_onItsWay) {
        m_lastError = QStringLiteral("no such statement was sent");
        return SQLITE_MISUSE;
    }
    return collect(result);
}

int ServerLink::begin()
{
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
    if (m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        // A statement of the transaction failed: the server throws it all away.
        rollback();
        m_lastError = QStringLiteral("the transaction failed and was rolled back");
        return SQLITE_ERROR;
    }
    const int rc = run(QStringLiteral("COMMIT"), {});
    if (rc == SQLITE_OK)
        m_transaction = false;
    return rc;
}

void ServerLink::rollback()
{
    if (inTransaction())
        run(QStringLiteral("ROLLBACK"), {});
    m_transaction = false;
}

} // namespace trelvane::store
