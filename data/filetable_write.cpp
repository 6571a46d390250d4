#include "data/filetable_p.h"

#include "data/datacontext.h"
#include "data/datacontext_p.h"

#include <algorithm>

// Writing a table's rows: inserts (numbered or plain), updates and
// deletions, each in a write transaction with the check of its owner and the
// blobs it writes apart.

namespace trelvane::store {

namespace {

// A record holding a blob at least this large has the blobs that close its
// row written apart: the row statement leaves zero-filled room of their sizes
// (which SQLite does not build in memory, as nothing follows it in the row),
// and the bytes are then copied into the file's pages piece by piece. A
// picture is so never copied whole into a record buffer.
constexpr qsizetype kLargeBlobBytes = qsizetype(1) << 20;
constexpr qsizetype kBlobPieceBytes = qsizetype(1) << 20;

// The blob fields of `record` written apart (none when it holds no large blob).
std::vector<int> blobsWrittenApart(const Record &record)
{
    const TableDef &def = record.def();
    const int fieldCount = int(def.fields.size());
    for (int i = 0; i < fieldCount; ++i) {
        if (hasFoldColumn(def, i))
            return {}; // fold copies come after the fields and close the row
    }
    std::vector<int> fields;
    bool large = false;
    for (int i = fieldCount - 1; i >= 0 && def.fields[size_t(i)].type == FieldType::Blob; --i) {
        fields.insert(fields.begin(), i);
        large = large || record.blob(i).size() >= kLargeBlobBytes;
    }
    return large ? fields : std::vector<int>();
}

// The write transaction around a row statement and what must go with it,
// begun here when no transaction is open: the blobs written apart after it
// (the row never lands without its bytes), and the check of its owner
// before it (the row never lands without its owner).
class WriteTransaction {
public:
    WriteTransaction(sqlite3 *db, const QString &schema, bool needed) : m_db(db)
    {
        if (needed && sqlite3_get_autocommit(db)) {
            m_begun = beginWrite(db, schema);
            m_own = m_begun == SQLITE_OK;
        }
    }
    ~WriteTransaction() { finish(SQLITE_ABORT); }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    // SQLITE_OK, or why the transaction could not begin.
    int begun() const { return m_begun; }
    // Commits when `rc` is SQLITE_OK, else rolls back; returns the outcome.
    int finish(int rc)
    {
        if (!m_own)
            return rc;
        m_own = false;
        if (rc == SQLITE_OK)
            rc = exec(m_db, QStringLiteral("COMMIT"));
        if (rc != SQLITE_OK && !sqlite3_get_autocommit(m_db))
            exec(m_db, QStringLiteral("ROLLBACK"));
        return rc;
    }

private:
    sqlite3 *m_db;
    int m_begun = SQLITE_OK;
    bool m_own = false;
};

} // namespace

int FileTable::bindRecord(sqlite3_stmt *statement, const Record &record, std::vector<QString> &folds,
                          bool reserving) const
{
    const TableDef &def = record.def();
    const int fieldCount = int(def.fields.size());
    folds.clear();
    folds.reserve(def.fields.size());
    const std::vector<int> apart = blobsWrittenApart(record);
    int parameter = fieldCount + 1;
    // A value the file cannot hold (a blob past the store's largest) fails
    // its bind and would be written as NULL: the first such failure is the
    // outcome of the write.
    int failed = SQLITE_OK;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldDef &field = def.fields[size_t(i)];
        int rc = SQLITE_OK;
        if (isNumber(field.type))
            rc = sqlite3_bind_int(statement, i + 1, record.m_numbers[size_t(i)]);
        else if (isText(field.type))
            rc = bindText(statement, i + 1, record.m_texts[size_t(i)]);
        else if (std::find(apart.begin(), apart.end(), i) != apart.end())
            rc = sqlite3_bind_zeroblob64(statement, i + 1, sqlite3_uint64(record.m_blobs[size_t(i)].size()));
        else
            rc = bindBlob(statement, i + 1, record.m_blobs[size_t(i)]);
        if (failed == SQLITE_OK)
            failed = rc;
    }
    for (int i = 0; i < fieldCount; ++i) {
        if (!hasFoldColumn(def, i))
            continue;
        if (reserving && foldIsUnique(def, i)) {
            sqlite3_bind_null(statement, parameter++);
            continue;
        }
        folds.push_back(fold(record.m_texts[size_t(i)]));
        const int rc = bindText(statement, parameter++, folds.back());
        if (failed == SQLITE_OK)
            failed = rc;
    }
    return failed;
}

int FileTable::writeBlobsApart(const Record &record, qint64 position)
{
    const QByteArray schema = fileState().schema.toUtf8();
    for (int field : blobsWrittenApart(record)) {
        const QByteArray &bytes = record.m_blobs[size_t(field)];
        if (bytes.isEmpty())
            continue;
        sqlite3_blob *blob = nullptr;
        int rc = sqlite3_blob_open(database(), schema.constData(), m_def.sqlTable, m_def.fields[size_t(field)].name,
                                   position, 1, &blob);
        for (qsizetype offset = 0; rc == SQLITE_OK && offset < bytes.size(); offset += kBlobPieceBytes) {
            const qsizetype piece = qMin(kBlobPieceBytes, bytes.size() - offset);
            rc = sqlite3_blob_write(blob, bytes.constData() + offset, int(piece), int(offset));
        }
        const int closed = sqlite3_blob_close(blob);
        if (rc != SQLITE_OK)
            return rc;
        if (closed != SQLITE_OK)
            return closed;
    }
    return SQLITE_OK;
}

int FileTable::insertNumbered(const Record &record, bool reserving, qint64 *position, qint32 *number,
                              const Owner *owner)
{
    LockTurn turn(database(), fileState().path, true);
    const int key = m_def.autoNumberKey();
    const int autoField = m_def.keys[size_t(key)].fields.front();
    const quint32 code = statementCode(InsertNumbered);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        // The number is found and stored by one statement, so no other
        // connection can take it in between. The highest number is a scalar
        // subquery, which reads one entry of the key's index; an aggregate
        // over the table would scan the whole index at every insert.
        const QString autoColumn = quoted(m_def.fields[size_t(autoField)].name);
        const QString next = QLatin1String("next_number");
        QStringList columns;
        QStringList values;
        const int fieldCount = int(m_def.fields.size());
        for (int i = 0; i < fieldCount; ++i) {
            columns.append(quoted(m_def.fields[size_t(i)].name));
            values.append(i == autoField ? next : QString(QLatin1Char('?') + QString::number(i + 1)));
        }
        int parameter = fieldCount + 1;
        for (int i = 0; i < fieldCount; ++i) {
            if (!hasFoldColumn(m_def, i))
                continue;
            columns.append(quoted(foldColumn(m_def.fields[size_t(i)])));
            const QString p = QLatin1Char('?') + QString::number(parameter++);
            // A reserving record keeps its unique key free with a marker that no
            // real text folds to (texts never hold a NUL character).
            values.append(foldIsUnique(m_def, i)
                              ? QString(QLatin1String("CASE WHEN ") + p + QLatin1String(" IS NULL THEN char(0)||") +
                                        next + QLatin1String(" ELSE ") + p + QLatin1String(" END"))
                              : p);
        }
        statement = prepare(
            code, QLatin1String("INSERT INTO ") + table() + QLatin1Char('(') + columns.join(QLatin1Char(',')) +
                      QLatin1String(") SELECT ") + values.join(QLatin1Char(',')) +
                      QLatin1String(" FROM (SELECT coalesce((SELECT max(") + autoColumn + QLatin1String(") FROM ") +
                      table() + QLatin1String("),0)+1 AS next_number)") +
                      // Numbers are 32-bit: past the highest one no row is added.
                      QLatin1String(" WHERE next_number<=2147483647 RETURNING rowid,") + autoColumn);
        if (!statement)
            return m_prepareFailure;
    }
    WriteTransaction transaction(database(), fileState().schema, owner || !blobsWrittenApart(record).empty());
    if (transaction.begun() != SQLITE_OK)
        return transaction.begun();
    if (owner) {
        if (const int rc = ownerExists(*owner); rc != SQLITE_OK)
            return transaction.finish(rc);
    }
    StatementReset reset(statement);
    std::vector<QString> folds;
    if (const int bound = bindRecord(statement, record, folds, reserving); bound != SQLITE_OK)
        return transaction.finish(bound);
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE)
        return transaction.finish(kNumbersUsedUp);
    if (rc == SQLITE_ROW) {
        *position = sqlite3_column_int64(statement, 0);
        *number = sqlite3_column_int(statement, 1);
        rc = sqlite3_step(statement);
    }
    if (rc != SQLITE_DONE)
        return transaction.finish(rc);
    sqlite3_reset(statement);
    return transaction.finish(writeBlobsApart(record, *position));
}

int FileTable::insertPlain(const Record &record, qint64 *position, const Owner *owner)
{
    LockTurn turn(database(), fileState().path, true);
    const quint32 code = statementCode(InsertPlain);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        QStringList columns;
        QStringList values;
        const int fieldCount = int(m_def.fields.size());
        for (int i = 0; i < fieldCount; ++i) {
            columns.append(quoted(m_def.fields[size_t(i)].name));
            values.append(QLatin1Char('?') + QString::number(i + 1));
        }
        int parameter = fieldCount + 1;
        for (int i = 0; i < fieldCount; ++i) {
            if (!hasFoldColumn(m_def, i))
                continue;
            columns.append(quoted(foldColumn(m_def.fields[size_t(i)])));
            values.append(QLatin1Char('?') + QString::number(parameter++));
        }
        statement =
            prepare(code, QLatin1String("INSERT INTO ") + table() + QLatin1Char('(') + columns.join(QLatin1Char(',')) +
                              QLatin1String(") VALUES(") + values.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (!statement)
            return m_prepareFailure;
    }
    WriteTransaction transaction(database(), fileState().schema, owner || !blobsWrittenApart(record).empty());
    if (transaction.begun() != SQLITE_OK)
        return transaction.begun();
    if (owner) {
        if (const int rc = ownerExists(*owner); rc != SQLITE_OK)
            return transaction.finish(rc);
    }
    StatementReset reset(statement);
    std::vector<QString> folds;
    if (const int bound = bindRecord(statement, record, folds, false); bound != SQLITE_OK)
        return transaction.finish(bound);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return transaction.finish(rc);
    *position = sqlite3_last_insert_rowid(database());
    sqlite3_reset(statement);
    return transaction.finish(writeBlobsApart(record, *position));
}

int FileTable::updateRow(const Record &record, qint64 position, bool *found, const Owner *owner)
{
    LockTurn turn(database(), fileState().path, true);
    const quint32 code = statementCode(UpdatePosition);
    sqlite3_stmt *statement = cached(code);
    const int fieldCount = int(m_def.fields.size());
    int foldCount = 0;
    for (int i = 0; i < fieldCount; ++i)
        foldCount += hasFoldColumn(m_def, i) ? 1 : 0;
    if (!statement) {
        QStringList assignments;
        for (int i = 0; i < fieldCount; ++i)
            assignments.append(quoted(m_def.fields[size_t(i)].name) + QLatin1String("=?") + QString::number(i + 1));
        int parameter = fieldCount + 1;
        for (int i = 0; i < fieldCount; ++i) {
            if (hasFoldColumn(m_def, i))
                assignments.append(quoted(foldColumn(m_def.fields[size_t(i)])) + QLatin1String("=?") +
                                   QString::number(parameter++));
        }
        statement = prepare(code, QLatin1String("UPDATE ") + table() + QLatin1String(" SET ") +
                                      assignments.join(QLatin1Char(',')) + QLatin1String(" WHERE rowid=?") +
                                      QString::number(parameter));
        if (!statement)
            return m_prepareFailure;
    }
    WriteTransaction transaction(database(), fileState().schema, owner || !blobsWrittenApart(record).empty());
    if (transaction.begun() != SQLITE_OK)
        return transaction.begun();
    if (owner) {
        if (const int rc = ownerExists(*owner); rc != SQLITE_OK)
            return transaction.finish(rc);
    }
    StatementReset reset(statement);
    std::vector<QString> folds;
    if (const int bound = bindRecord(statement, record, folds, false); bound != SQLITE_OK)
        return transaction.finish(bound);
    sqlite3_bind_int64(statement, fieldCount + foldCount + 1, position);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return transaction.finish(rc);
    *found = sqlite3_changes(database()) > 0;
    sqlite3_reset(statement);
    return transaction.finish(*found ? writeBlobsApart(record, position) : SQLITE_OK);
}

int FileTable::ownerExists(const Owner &owner)
{
    // Read inside the write transaction: the owner's file stays as read
    // until the transaction ends.
    sqlite3_stmt *statement = prepare(0, QLatin1String("SELECT 1 FROM ") + owner.table + QLatin1String(" WHERE ") +
                                             owner.column + QLatin1String("=?1 LIMIT 1"));
    if (!statement)
        return m_prepareFailure;
    sqlite3_bind_int64(statement, 1, owner.value);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc == SQLITE_ROW)
        return SQLITE_OK;
    return rc == SQLITE_DONE ? kOwnerMissing : rc;
}

int FileTable::deleteRow(qint64 position, bool *found)
{
    LockTurn turn(database(), fileState().path, true);
    const quint32 code = statementCode(DeletePosition);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        statement = prepare(code, QLatin1String("DELETE FROM ") + table() + QLatin1String(" WHERE rowid=?1"));
        if (!statement)
            return m_prepareFailure;
    }
    StatementReset reset(statement);
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return rc;
    *found = sqlite3_changes(database()) > 0;
    return SQLITE_OK;
}

} // namespace trelvane::store
