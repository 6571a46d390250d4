/*
 * Wraps one SQLite connection to a single data file, opened through a file: URI with a rollback
 * journal. Every failure is recorded as a StoreError plus text in m_error and m_errorText, which
 * callers read back through error() and errorText(). create makes an empty file itself, refuses
 * one that already holds a database, and writes the layout's schema in one transaction; open
 * attaches to an existing file. next and add each keep one prepared statement, built lazily from
 * the TableDef. close finalizes both statements and rolls back any open transaction before
 * closing.
 */
#include "upgrade/core/layoutfile.h"

#include "data/store_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace trelvane {

using store::quoted;

LayoutFile::LayoutFile(const TableDef &def)
    : m_def(def)
{
}

LayoutFile::~LayoutFile() { close(); }

// errorFor may map a code to None; that is forced to FileSystem so that a failure is never
// reported as success.
StoreError LayoutFile::fail(int rc)
{
    m_error = store::errorFor(m_db, rc);
    if (m_error == StoreError::None)
        m_error = StoreError::FileSystem;
    m_errorText = store::errorTextFor(m_db, rc);
    return m_error;
}

StoreError LayoutFile::connect(const QString &path, const char *mode)
{
    // Closing first drops any earlier connection, its statements and its open transaction.
    close();
    m_path = QFileInfo(path).absoluteFilePath();
    m_error = StoreError::None;
    m_errorText.clear();
    // The path is percent-encoded except for '/', so characters such as spaces, '?' or '#' stay
    // part of the name: "/d/My Events.tps" becomes "file:/d/My%20Events.tps?mode=rw". Because the
    // URI says mode=rw, SQLite never creates the file despite SQLITE_OPEN_CREATE.
    const QByteArray uri =
        QByteArray("file:") + QUrl::toPercentEncoding(m_path, "/") + QByteArray("?mode=") + QByteArray(mode);
    const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(uri.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // rc & 0xff reduces an extended code to its primary one. When the file is missing, the
        // parent folder's existence decides between FileNotFound and PathNotFound.
        if ((rc & 0xff) == SQLITE_CANTOPEN && !QFileInfo::exists(m_path)) {
            const bool folder = QFileInfo(QFileInfo(m_path).absolutePath()).isDir();
            m_error = folder ? StoreError::FileNotFound : StoreError::PathNotFound;
            m_errorText = folder ? QStringLiteral("file not found") : QStringLiteral("path not found");
        } else {
            fail(rc);
            // A file that exists but cannot be opened is always reported as FileSystem, whatever
            // errorFor mapped it to.
            if ((rc & 0xff) == SQLITE_CANTOPEN)
                m_error = StoreError::FileSystem;
        }
        // sqlite3_open_v2 can hand back a handle even on failure, so it is closed here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return m_error;
    }
    // Extended codes are switched on so that errorFor and errorTextFor see the detailed reason.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, store::kLockWaitMs);
    // Nothing stored in a file may call functions with side effects.
    store::exec(m_db, QStringLiteral("PRAGMA trusted_schema=OFF"));
    // SQLite may fall back to read-only when writing is refused; this check catches that and
    // reports AccessDenied instead of leaving a connection that cannot write.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        m_error = StoreError::AccessDenied;
        m_errorText = QStringLiteral("write access to the file was refused");
        close();
        return StoreError::AccessDenied;
    }
    return StoreError::None;
}

StoreError LayoutFile::open(const QString &path)
{
    if (connect(path, "rw") != StoreError::None)
        return m_error;
    // A rollback journal with full syncs, as the store keeps its files.
    int rc = store::exec(m_db, QStringLiteral("PRAGMA journal_mode=DELETE"));
    if (rc == SQLITE_OK)
        rc = store::exec(m_db, QStringLiteral("PRAGMA synchronous=FULL"));
    if (rc != SQLITE_OK) {
        fail(rc);
        close();
    }
    return m_error;
}

StoreError LayoutFile::create(const QString &path, Durable durable)
{
    // The file is made here rather than by SQLite, so that a failure reports
    // the system's own reason (SQLite retries read-only and reports that).
    // For this user alone: the file that replaces a data file is given that
    // file's own mode and group before it takes its name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // On failure, m_path is still set so that path() names the file in the message.
    if (fd < 0) {
        m_path = QFileInfo(path).absoluteFilePath();
        m_error = StoreError::FileSystem;
        m_errorText = qt_error_string(errno);
        return m_error;
    }
    ::close(fd);
    if (connect(path, "rw") != StoreError::None)
        return m_error;
    // Records the failure and closes; closing also rolls back the transaction begun below.
    auto failed = [this](int rc) {
        fail(rc);
        close();
        return m_error;
    };
    // The journal settings come first: they cannot change inside a transaction.
    int rc = store::exec(m_db, QStringLiteral("PRAGMA journal_mode=DELETE"));
    if (rc == SQLITE_OK)
        rc = store::exec(m_db, durable == Durable::Now ? QStringLiteral("PRAGMA synchronous=FULL")
                                                       : QStringLiteral("PRAGMA synchronous=OFF"));
    if (rc == SQLITE_OK)
        rc = store::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    if (rc != SQLITE_OK)
        return failed(rc);
    int existing = 0;
    // A freshly made file has no schema entries. A non-zero count means a database was written
    // into the file after it was made above.
    rc = store::query(m_db, QStringLiteral("SELECT count(*) FROM main.sqlite_schema"), {},
                      [&](sqlite3_stmt *row) { existing = sqlite3_column_int(row, 0); });
    if (rc != SQLITE_DONE)
        return failed(rc);
    if (existing != 0) {
        store::exec(m_db, QStringLiteral("ROLLBACK"));
        close();
        m_error = StoreError::FileSystem;
        m_errorText = QStringLiteral("the file exists");
        return m_error;
    }
    // All tables and keys are created inside the same transaction, so a failure leaves no partial
    // schema.
    for (const QString &statement : store::createStatements(m_def, QStringLiteral("main"))) {
        rc = store::exec(m_db, statement);
        if (rc != SQLITE_OK)
            return failed(rc);
    }
    rc = store::exec(m_db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK)
        return failed(rc);
    return StoreError::None;
}

void LayoutFile::close()
{
    // Both statements are finalized before the connection closes; finalizing a null pointer does
    // nothing.
    sqlite3_finalize(m_reader);
    sqlite3_finalize(m_writer);
    m_reader = nullptr;
    m_writer = nullptr;
    if (m_db) {
        // Any unfinished transaction is rolled back rather than committed.
        if (!sqlite3_get_autocommit(m_db))
            store::exec(m_db, QStringLiteral("ROLLBACK"));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

StoreError LayoutFile::begin(Lock lock, int waitMs)
{
    if (!m_db)
        return m_error = StoreError::FileSystem;
    // The wait replaces the busy timeout for the rest of the connection's life, not just for this
    // transaction.
    sqlite3_busy_timeout(m_db, waitMs);
    const char *sql = lock == Lock::Exclusive ? "BEGIN EXCLUSIVE" : lock == Lock::Write ? "BEGIN IMMEDIATE" : "BEGIN";
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && lock == Lock::Read) {
        // A deferred transaction takes its shared lock at the first read.
        rc = store::query(m_db, QStringLiteral("SELECT count(*) FROM main.sqlite_schema"), {}, [](sqlite3_stmt *) {});
        // SQLITE_DONE is normal for the lock query and counts as success.
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    if (rc != SQLITE_OK) {
        fail(rc);
        // Rolls back in case BEGIN succeeded but the read that takes the lock failed.
        rollback();
        return m_error;
    }
    return StoreError::None;
}

StoreError LayoutFile::commit()
{
    // Resetting the reader ends its pending read before COMMIT. The next call to next() then
    // restarts the query from the first row, or from the resume row id, whose binding survives the
    // reset.
    if (m_reader)
        sqlite3_reset(m_reader);
    const int rc = store::exec(m_db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK) {
        fail(rc);
        rollback();
        return m_error;
    }
    return StoreError::None;
}

void LayoutFile::rollback()
{
    // Does nothing when no transaction is open.
    if (m_db && !sqlite3_get_autocommit(m_db))
        store::exec(m_db, QStringLiteral("ROLLBACK"));
}

bool LayoutFile::inTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }

StoreError LayoutFile::rebuildKeys()
{
    // Each key is dropped and rebuilt inside one transaction, so any failure rolls back every key.
    // If BEGIN fails, the loop does not run.
    int rc = store::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    for (size_t k = 0; rc == SQLITE_OK && k < m_def.keys.size(); ++k) {
        rc = store::exec(m_db, QLatin1String("DROP INDEX IF EXISTS main.") + quoted(m_def.keys[k].name));
        if (rc == SQLITE_OK)
            rc = store::exec(m_db, store::createIndexStatement(m_def, int(k), QStringLiteral("main")));
    }
    if (rc == SQLITE_OK)
        rc = store::exec(m_db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK) {
        fail(rc);
        rollback();
        return m_error;
    }
    return StoreError::None;
}

sqlite3_stmt *LayoutFile::prepare(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // PERSISTENT tells SQLite the statement will be reused many times.
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                                      nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

qint64 LayoutFile::count()
{
    // Stays -1 if the query returns no row.
    qint64 rows = -1;
    const int rc = store::query(m_db, QLatin1String("SELECT count(*) FROM main.") + quoted(m_def.sqlTable), {},
                                [&](sqlite3_stmt *row) { rows = sqlite3_column_int64(row, 0); });
    if (rc != SQLITE_DONE) {
        fail(rc);
        return -1;
    }
    return rows;
}

bool LayoutFile::next(std::vector<QVariant> &values)
{
    m_error = StoreError::None;
    if (!m_reader) {
        QStringList columns;
        for (const FieldDef &field : m_def.fields)
            columns.append(quoted(field.name));
        // Columns follow the layout's field order. ORDER BY rowid keeps reading in row-id order,
        // so resuming at a row id continues the same sequence.
        m_reader = prepare(QLatin1String("SELECT ") + columns.join(QLatin1Char(',')) + QLatin1String(" FROM main.") +
                           quoted(m_def.sqlTable) + QLatin1String(m_resuming ? " WHERE rowid>=?1" : "") +
                           QLatin1String(" ORDER BY rowid"));
        if (!m_reader)
            return false;
        if (m_resuming)
            sqlite3_bind_int64(m_reader, 1, m_resume);
    }
    const int rc = sqlite3_step(m_reader);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            fail(rc);
        return false;
    }
    // Numbers are read as 32-bit ints, text fields through readText, and every other type as a
    // blob.
    values.resize(m_def.fields.size());
    QString text;
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        const FieldType type = m_def.fields[i].type;
        if (isNumber(type)) {
            values[i] = sqlite3_column_int(m_reader, int(i));
        } else if (isText(type)) {
            store::readText(m_reader, int(i), text);
            values[i] = text;
            text = QString();
        } else {
            values[i] = store::columnBlob(m_reader, int(i));
        }
    }
    return true;
}

void LayoutFile::resumeAt(qint64 position)
{
    // Dropping the reader makes the next call to next() rebuild it with the rowid>=?1 filter.
    // Resuming then stays on for every later reader.
    sqlite3_finalize(m_reader);
    m_reader = nullptr;
    m_resume = position;
    m_resuming = true;
}

StoreError LayoutFile::add(const std::vector<QVariant> &values)
{
    const int fieldCount = int(m_def.fields.size());
    // Fold columns are listed after all fields. For 3 fields where only the second has one, the
    // columns are a,b,c,fold(b) with parameters ?1 to ?4.
    if (!m_writer) {
        QStringList columns;
        QStringList parameters;
        for (int i = 0; i < fieldCount; ++i) {
            columns.append(quoted(m_def.fields[size_t(i)].name));
            parameters.append(QLatin1Char('?') + QString::number(i + 1));
        }
        for (int i = 0; i < fieldCount; ++i) {
            if (!store::hasFoldColumn(m_def, i))
                continue;
            columns.append(quoted(store::foldColumn(m_def.fields[size_t(i)])));
            parameters.append(QLatin1Char('?') + QString::number(parameters.size() + 1));
        }
        m_writer = prepare(QLatin1String("INSERT INTO main.") + quoted(m_def.sqlTable) + QLatin1Char('(') +
                           columns.join(QLatin1Char(',')) + QLatin1String(") VALUES(") +
                           parameters.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (!m_writer)
            return m_error;
    }
    store::StatementReset reset(m_writer);
    // Bound texts must live until the step.
    std::vector<QString> texts;
    // Reserved for the most that can be pushed (a text and its fold per field), so pushing never
    // reallocates while earlier values are still bound.
    texts.reserve(size_t(fieldCount) * 2);
    std::vector<QByteArray> blobs;
    blobs.reserve(size_t(fieldCount));
    // Fold parameters are numbered from fieldCount+1, in the same ascending field order as the
    // fold columns listed above.
    int parameter = fieldCount + 1;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldType type = m_def.fields[size_t(i)].type;
        // `values` needs at least one entry per field of the layout.
        const QVariant &value = values[size_t(i)];
        if (isNumber(type)) {
            sqlite3_bind_int(m_writer, i + 1, value.toInt());
        } else if (isText(type)) {
            texts.push_back(value.toString());
            store::bindText(m_writer, i + 1, texts.back());
            if (store::hasFoldColumn(m_def, i)) {
                texts.push_back(store::fold(texts.back()));
                store::bindText(m_writer, parameter++, texts.back());
            }
        } else {
            blobs.push_back(value.toByteArray());
            store::bindBlob(m_writer, i + 1, blobs.back());
        }
    }
    const int rc = sqlite3_step(m_writer);
    if (rc != SQLITE_DONE)
        return fail(rc);
    return StoreError::None;
}

} // namespace trelvane
