/*
 * Runs a cascade's statements over the data files attached to the context's connection, behind the
 * CascadeRunner interface that fileCascade hands out. begin opens one transaction and takes every
 * listed file's write lock up front. run binds values to statements prepared once and cached by
 * their SQL text. commit or rollback then ends the transaction. The runner keeps its prepared
 * statements for its whole life and finalizes them in its destructor.
 */
#include "data/cascade_p.h"

#include "data/datacontext.h"
#include "data/store_p.h"

#include <QHash>
#include <QStringList>

namespace trelvane::store {

namespace {

// The cascade's statements over the files attached to the context's
// connection; its transaction spans every file it writes, so it commits
// atomically.
class FileCascade final : public CascadeRunner {
public:
    explicit FileCascade(DataContext &context) : m_context(context) {}
    ~FileCascade() override
    {
        for (sqlite3_stmt *statement : std::as_const(m_statements))
            sqlite3_finalize(statement);
    }
    FileCascade(const FileCascade &) = delete;
    FileCascade &operator=(const FileCascade &) = delete;

    // `files` must not be empty, because its first entry names the file for the lock turn and for
    // a failed BEGIN. The busy wait is lengthened only after BEGIN, so the lock statements below
    // can wait for other writers. Two managers over one attached file share a schema, so that
    // schema is locked once. When a lock fails, `failed` names that file and the transaction stays
    // begun, and rollback() ends it.
    int begin(const std::vector<FileManager *> &files, FileManager **failed) override
    {
        sqlite3 *db = this->db();
        const QString first = files.front()->context().filePath(files.front()->def());
        LockTurn turn(db, first, true);
        int rc = exec(db, QStringLiteral("BEGIN"));
        if (rc != SQLITE_OK) {
            *failed = files.front();
            return rc;
        }
        setBusyWait(db, kLockWaitMs);
        QStringList locked;
        for (FileManager *file : files) {
            if (locked.contains(file->schema()))
                continue;
            locked.append(file->schema());
            // A write that changes nothing still takes the file's write lock.
            rc = run(QLatin1String("UPDATE ") + quoted(file->schema()) + QLatin1Char('.') + quoted(kLayoutTable) +
                         QLatin1String(" SET version=version WHERE 0"),
                     {});
            if (rc != SQLITE_OK) {
                *failed = file;
                return rc;
            }
        }
        return SQLITE_OK;
    }

    int lockForWrite(FileManager &file) override { return store::lockForWrite(db(), file.schema()); }

    // Values bind to parameters 1, 2, … in list order. A statement that yields a row returns
    // SQLITE_ROW rather than SQLITE_OK, so callers treat only a finished statement as success.
    int run(const QString &sql, std::initializer_list<qint64> values) override
    {
        sqlite3_stmt *s = statement(sql);
        if (!s)
            return prepareFailure();
        StatementReset reset(s);
        int index = 1;
        for (qint64 value : values)
            sqlite3_bind_int64(s, index++, value);
        const int rc = sqlite3_step(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    int run(const QString &sql, const QString &text, qint64 value) override
    {
        sqlite3_stmt *s = statement(sql);
        if (!s)
            return prepareFailure();
        StatementReset reset(s);
        bindText(s, 1, text);
        sqlite3_bind_int64(s, 2, value);
        const int rc = sqlite3_step(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    int commit() override { return exec(db(), QStringLiteral("COMMIT")); }

    // Checks autocommit first. After a failed BEGIN, a completed COMMIT, or an error that SQLite
    // already rolled back, no transaction is open and ROLLBACK would only fail. It can therefore
    // be called after any outcome.
    void rollback() override
    {
        if (!sqlite3_get_autocommit(db()))
            exec(db(), QStringLiteral("ROLLBACK"));
    }

    QString errorText(int rc) const override { return errorTextFor(db(), rc); }

    QString positionColumn() const override { return QStringLiteral("rowid"); }

private:
    // The files are open before a cascade runs: the connection exists.
    sqlite3 *db() const { return m_context.connection(); }

    // Returns the connection's last error code for a failed prepare, or SQLITE_ERROR when that
    // code reads OK, so a failure is never returned as success.
    int prepareFailure() const { return sqlite3_errcode(db()) != SQLITE_OK ? sqlite3_errcode(db()) : SQLITE_ERROR; }

    // A statement prepared once per runner; null when it cannot be.
    sqlite3_stmt *statement(const QString &sql)
    {
        // The cache key is the exact SQL text. The lock statements in begin differ by schema name,
        // so each file gets its own entry. A statement that fails to prepare is not cached and is
        // prepared again on the next call.
        if (sqlite3_stmt *found = m_statements.value(sql))
            return found;
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        if (sqlite3_prepare_v3(db(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &prepared,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            return nullptr;
        }
        m_statements.insert(sql, prepared);
        return prepared;
    }

    DataContext &m_context;
    QHash<QString, sqlite3_stmt *> m_statements;
};

} // namespace

// Each call makes a new runner with an empty statement cache. It holds a reference to `context`,
// which must outlive it.
std::unique_ptr<CascadeRunner> fileCascade(DataContext &context)
{
    return std::make_unique<FileCascade>(context);
}

} // namespace trelvane::store
