/*
 * Implements the table backend for a local data file on the SQLite connection that the data
 * context shares, with each table addressed as schema.table through its FileState. Key reads,
 * position reads, scans, counts and key probes build their SQL from the table definition and cache
 * prepared statements under a code from statementCode. A nested use of a cached shape gets an
 * uncached statement, which its user finalizes. Key values pass through keyValue before binding so
 * they compare like the stored ones, and reads hold a LockTurn on the file's path while they run.
 */
#include "data/filetable_p.h"

#include "data/datacontext.h"
#include "data/datacontext_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace trelvane::store {

namespace {

// The flags go into the statement code, so each variant of a scan gets its own cached statement.
enum ScanFlag : quint32 { WithRange = 1, WithAfter = 2, Reverse = 4, WithLimit = 8, WithBlobs = 16 };

// Steps a scan's statement, `row` reading each row until it answers false;
// then finalizes the statement when it is the caller's own (else resets it).
// SQLITE_DONE when done or stopped.
template <typename Row>
int stepRows(sqlite3_stmt *statement, bool own, Row row)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!row()) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (own)
        sqlite3_finalize(statement);
    else
        sqlite3_reset(statement);
    return rc;
}

// rowid first, then the fields in definition order, with blobs left out unless asked for; readRow
// skips blob columns in the same way. For fields (number n, text t, blob b) without blobs the list
// is rowid,"n","t".
QString selectList(const TableDef &def, bool withBlobs)
{
    QString list = QStringLiteral("rowid");
    for (const FieldDef &field : def.fields) {
        if (field.type == FieldType::Blob && !withBlobs)
            continue;
        list += QLatin1Char(',') + quoted(field.name);
    }
    return list;
}

// rowid is always the last sort column, which makes the order total. For columns {a,b} reversed
// this gives ORDER BY "a" DESC,"b" DESC,rowid DESC.
QString orderBy(const QStringList &columns, bool reverse)
{
    QStringList parts;
    const QLatin1String direction(reverse ? " DESC" : "");
    for (const QString &column : columns)
        parts.append(quoted(column) + direction);
    parts.append(QLatin1String("rowid") + direction);
    return QLatin1String(" ORDER BY ") + parts.join(QLatin1Char(','));
}

// "(c1,c2,rowid) > (?n,?n+1,?n+2)"
QString rowValueAfter(const QStringList &columns, bool reverse, int firstParameter)
{
    // For columns {name} and firstParameter 2 this gives ("name",rowid) > (?2,?3). The row-value
    // comparison picks up strictly after the last row seen, in the order orderBy gives.
    QStringList left;
    QStringList right;
    int parameter = firstParameter;
    for (const QString &column : columns) {
        left.append(quoted(column));
        right.append(QLatin1Char('?') + QString::number(parameter++));
    }
    left.append(QStringLiteral("rowid"));
    right.append(QLatin1Char('?') + QString::number(parameter));
    return QLatin1Char('(') + left.join(QLatin1Char(',')) + QLatin1String(reverse ? ") < (" : ") > (") +
           right.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The value a key component is compared on: numbers as they are, texts
// fitted to their field and folded for case-insensitive keys.
struct KeyValue {
    // Chooses which of the two values below is bound: integer for number fields, text otherwise.
    bool number = true;
    qint64 integer = 0;
    QString text;
};

KeyValue keyValue(const TableDef &def, const KeyDef &key, int field, const QVariant &value)
{
    const FieldDef &f = def.fields[size_t(field)];
    KeyValue v;
    if (isNumber(f.type)) {
        v.integer = value.toLongLong();
        return v;
    }
    v.number = false;
    // Texts are stored composed (NFC) as typed into forms; a query is composed the same way.
    v.text = Record::fitText(f, value.toString().normalized(QString::NormalizationForm_C));
    if (key.noCase && hasFoldColumn(def, field))
        v.text = fold(v.text);
    return v;
}

void bindKeyValue(sqlite3_stmt *statement, int index, const KeyValue &value)
{
    if (value.number)
        sqlite3_bind_int64(statement, index, value.integer);
    else
        bindText(statement, index, value.text);
}

} // namespace

FileTable::FileTable(DataContext &context, const TableDef &def)
    : m_context(context), m_def(def), m_layout(layoutText(def))
{
}

// Only cached statements are finalized here; uncached ones belong to whoever prepared them.
FileTable::~FileTable()
{
    for (auto &entry : m_statements)
        sqlite3_finalize(entry.second);
}

sqlite3 *FileTable::database() const
{
    return m_context.m_impl->db;
}

FileState &FileTable::fileState() const
{
    // Looked up on first use and kept for the life of the table.
    if (!m_file)
        m_file = &m_context.m_impl->file(m_context.filePath(m_def));
    return *m_file;
}

QString FileTable::errorText(int rc) const
{
    return errorTextFor(database(), rc);
}

bool FileTable::inTransaction() const
{
    // Autocommit off means a transaction is open on the shared connection, whether or not this
    // table began it.
    return !sqlite3_get_autocommit(database());
}

sqlite3_stmt *FileTable::cached(quint32 code) const
{
    const auto found = m_statements.find(code);
    return found == m_statements.end() ? nullptr : found->second;
}

bool FileTable::isCached(sqlite3_stmt *statement) const
{
    for (const auto &entry : m_statements) {
        if (entry.second == statement)
            return true;
    }
    return false;
}

// With code 0 nothing is cached and the caller must finalize. A failure is logged and its code
// kept in m_prepareFailure, which the callers return.
sqlite3_stmt *FileTable::prepare(quint32 code, const QString &sql)
{
    sqlite3 *connection = database();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v3(connection, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        m_prepareFailure = rc;
        qCWarning(lcStore) << "cannot prepare" << text << sqlite3_errmsg(connection);
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (code != 0)
        m_statements.emplace(code, statement);
    return statement;
}

QString FileTable::table() const
{
    return quoted(fileState().schema) + QLatin1Char('.') + quoted(m_def.sqlTable);
}

void FileTable::readRow(sqlite3_stmt *statement, Record &record, bool withBlobs) const
{
    // Columns are read in selectList's order, and the column index moves on only for columns
    // actually selected. A blob that was not selected is cleared, so the record keeps nothing from
    // an earlier row.
    record.m_position = sqlite3_column_int64(statement, 0);
    int column = 1;
    const size_t fieldCount = m_def.fields.size();
    for (size_t i = 0; i < fieldCount; ++i) {
        const FieldType type = m_def.fields[i].type;
        if (isNumber(type)) {
            record.m_numbers[i] = sqlite3_column_int(statement, column++);
        } else if (isText(type)) {
            readText(statement, column++, record.m_texts[i]);
        } else if (withBlobs) {
            record.m_blobs[i] = columnBlob(statement, column++);
        } else {
            record.m_blobs[i].clear();
        }
    }
}

// ---------------------------------------------------------------------------
// Reading

int FileTable::readKey(int key, Record &record)
{
    // Takes the key values from record and, on SQLITE_ROW, overwrites record with the first
    // matching row in key order, rowid breaking ties. SQLITE_DONE leaves record as it was.
    LockTurn turn(database(), fileState().path, false);
    const quint32 code = statementCode(SelectKey, key);
    sqlite3_stmt *statement = cached(code);
    const KeyDef &keyDef = m_def.keys[size_t(key)];
    if (!statement) {
        const QStringList columns = keyColumns(m_def, key);
        QStringList conditions;
        for (int i = 0; i < columns.size(); ++i)
            conditions.append(quoted(columns[i]) + QLatin1String("=?") + QString::number(i + 1));
        statement = prepare(code, QLatin1String("SELECT ") + selectList(m_def, true) + QLatin1String(" FROM ") +
                                      table() + QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND ")) +
                                      orderBy(columns, false) + QLatin1String(" LIMIT 1"));
        if (!statement)
            return m_prepareFailure;
    }
    // Resets the cached statement when the function returns, so the next call can bind it again.
    StatementReset reset(statement);
    // Bound texts must live until the row is read (the record is overwritten then).
    std::vector<QString> texts;
    for (size_t i = 0; i < keyDef.fields.size(); ++i) {
        const int field = keyDef.fields[i];
        if (isNumber(m_def.fields[size_t(field)].type)) {
            sqlite3_bind_int64(statement, int(i) + 1, record.m_numbers[size_t(field)]);
            continue;
        }
        texts.reserve(keyDef.fields.size());
        texts.push_back(keyValue(m_def, keyDef, field, record.m_texts[size_t(field)]).text);
        bindText(statement, int(i) + 1, texts.back());
    }
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        readRow(statement, record, true);
    return rc;
}

int FileTable::readPosition(qint64 position, Record &record)
{
    LockTurn turn(database(), fileState().path, false);
    const quint32 code = statementCode(SelectPosition);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        statement = prepare(code, QLatin1String("SELECT ") + selectList(m_def, true) + QLatin1String(" FROM ") +
                                      table() + QLatin1String(" WHERE rowid=?1"));
        if (!statement)
            return m_prepareFailure;
    }
    StatementReset reset(statement);
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        readRow(statement, record, true);
    return rc;
}

int FileTable::readBlob(qint64 position, int field, QByteArray &bytes)
{
    const QString sql = QLatin1String("SELECT ") + quoted(m_def.fields[size_t(field)].name) + QLatin1String(" FROM ") +
                        table() + QLatin1String(" WHERE rowid=?1");
    // Prepared uncached on each call and finalized below; field is not checked here.
    sqlite3_stmt *statement = prepare(0, sql);
    if (!statement)
        return m_prepareFailure;
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        bytes = columnBlob(statement, 0);
    sqlite3_finalize(statement);
    return rc;
}

sqlite3_stmt *FileTable::scanStatement(bool counting, const ScanOptions &options)
{
    // A key out of range becomes -1, which scans in rowid order only and ignores any range.
    const int key = options.key >= 0 && options.key < int(m_def.keys.size()) ? options.key : -1;
    quint32 flags = 0;
    if (options.range && key >= 0)
        flags |= WithRange;
    if (options.after)
        flags |= WithAfter;
    if (options.reverse)
        flags |= Reverse;
    if (!counting && options.limit >= 0)
        flags |= WithLimit;
    if (!counting && options.withBlobs)
        flags |= WithBlobs;
    const quint32 code = statementCode(counting ? CountRows : ScanRows, key, flags);
    if (sqlite3_stmt *statement = cached(code)) {
        // A scan run from inside another scan of the same shape gets a statement of its own.
        if (!sqlite3_stmt_busy(statement))
            return statement;
    }
    const QStringList columns = key >= 0 ? keyColumns(m_def, key) : QStringList();
    // A count has no ORDER BY and no LIMIT.
    QString sql = counting ? QString(QLatin1String("SELECT count(*) FROM ") + table())
                           : QString(QLatin1String("SELECT ") + selectList(m_def, options.withBlobs) +
                                     QLatin1String(" FROM ") + table());
    QStringList conditions;
    int parameter = 1;
    if (flags & WithRange)
        conditions.append(quoted(columns.first()) + QLatin1String("=?") + QString::number(parameter++));
    if (flags & WithAfter) {
        conditions.append(rowValueAfter(columns, options.reverse, parameter));
        // Moves past the key columns and the rowid. A range with after on a two-column key binds
        // ?1 for the range, ?2 and ?3 for the columns, ?4 for the rowid and LIMIT ?5.
        parameter += int(columns.size()) + 1;
    }
    if (!conditions.isEmpty())
        sql += QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "));
    if (!counting) {
        sql += orderBy(columns, options.reverse);
        if (flags & WithLimit)
            sql += QLatin1String(" LIMIT ?") + QString::number(parameter);
    }
    // Only the first statement of a code is cached; a nested one is the caller's to finalize.
    return prepare(cached(code) ? 0 : code, sql);
}

// Must bind in the same order in which scanStatement numbered its parameters, using the same key
// check. After a scan with no key only the rowid is bound, matching (rowid) > (?n). Returns the
// next unused parameter number.
int FileTable::bindScan(sqlite3_stmt *statement, const ScanOptions &options, std::vector<QString> &texts) const
{
    const int key = options.key >= 0 && options.key < int(m_def.keys.size()) ? options.key : -1;
    texts.reserve(8);
    int parameter = 1;
    auto bind = [&](const KeyValue &value) {
        if (value.number) {
            sqlite3_bind_int64(statement, parameter++, value.integer);
        } else {
            texts.push_back(value.text);
            bindText(statement, parameter++, texts.back());
        }
    };
    if (options.range && key >= 0) {
        const KeyDef &keyDef = m_def.keys[size_t(key)];
        bind(keyValue(m_def, keyDef, keyDef.fields.front(), *options.range));
    }
    if (options.after) {
        if (key >= 0) {
            const KeyDef &keyDef = m_def.keys[size_t(key)];
            for (int field : keyDef.fields)
                bind(keyValue(m_def, keyDef, field, options.after->value(field)));
        }
        sqlite3_bind_int64(statement, parameter++, options.after->position());
    }
    if (options.limit >= 0)
        sqlite3_bind_int64(statement, parameter++, options.limit);
    return parameter;
}

int FileTable::scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit)
{
    LockTurn turn(database(), fileState().path, false);
    sqlite3_stmt *statement = scanStatement(false, options);
    if (!statement)
        return m_prepareFailure;
    // A statement not found in the cache is this scan's own and is finalized when the scan ends.
    const bool own = !isCached(statement);
    std::vector<QString> texts;
    bindScan(statement, options, texts);
    Record row(m_def);
    // One Record is reused for every row, so the visitor sees it overwritten at the next row.
    return stepRows(statement, own, [&] {
        readRow(statement, row, options.withBlobs);
        return visit(row);
    });
}

// Visits rowid, number and text for every row after afterPosition, in rowid order; a value of 0 or
// less binds the smallest qint64 and so visits all rows. The text is a UTF-8 view that is valid
// only during the visit, and a NULL text gives an empty view.
int FileTable::scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                                 const FileManager::NumberTextVisit &visit)
{
    LockTurn turn(database(), fileState().path, false);
    // One statement per pair of fields; a nested scan gets its own.
    const quint32 code = statementCode(ScanNumberText, -1, quint32(numberField) << 8 | quint32(textField));
    sqlite3_stmt *statement = cached(code);
    if (!statement || sqlite3_stmt_busy(statement)) {
        // A cached statement that is busy is replaced by an uncached one, which this call then
        // finalizes.
        statement = prepare(statement ? 0 : code,
                            QLatin1String("SELECT rowid,") + quoted(m_def.fields[size_t(numberField)].name) +
                                QLatin1Char(',') + quoted(m_def.fields[size_t(textField)].name) +
                                QLatin1String(" FROM ") + table() + QLatin1String(" WHERE rowid>?1 ORDER BY rowid"));
        if (!statement)
            return m_prepareFailure;
    }
    const bool own = !isCached(statement);
    sqlite3_bind_int64(statement, 1, afterPosition > 0 ? afterPosition : std::numeric_limits<qint64>::min());
    return stepRows(statement, own, [&] {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 2));
        const QByteArrayView utf8(text, text ? sqlite3_column_bytes(statement, 2) : 0);
        return visit(sqlite3_column_int64(statement, 0), qint32(sqlite3_column_int(statement, 1)), utf8);
    });
}

int FileTable::count(const ScanOptions &options, qint64 *rows)
{
    LockTurn turn(database(), fileState().path, false);
    sqlite3_stmt *statement = scanStatement(true, options);
    if (!statement)
        return m_prepareFailure;
    const bool own = !isCached(statement);
    // A cached statement is reset on return and an own one is finalized, so either kind ends
    // clean.
    StatementReset reset(own ? nullptr : statement);
    auto finalizeOwn = qScopeGuard([&] {
        if (own)
            sqlite3_finalize(statement);
    });
    std::vector<QString> texts;
    ScanOptions counting = options;
    // The limit is dropped so that the count covers every matching row.
    counting.limit = -1;
    bindScan(statement, counting, texts);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        *rows = sqlite3_column_int64(statement, 0);
    return rc;
}

// True when another row has the same key values, leaving out the row at ownPosition. A failed
// prepare or a step error gives false, that is, not taken.
bool FileTable::keyTaken(int key, const Record &record, qint64 ownPosition)
{
    const KeyDef &keyDef = m_def.keys[size_t(key)];
    const quint32 code = statementCode(ProbeKey, key);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        const QStringList columns = keyColumns(m_def, key);
        QStringList conditions;
        for (int i = 0; i < columns.size(); ++i)
            conditions.append(quoted(columns[i]) + QLatin1String("=?") + QString::number(i + 1));
        conditions.append(QLatin1String("rowid<>?") + QString::number(columns.size() + 1));
        statement = prepare(code, QLatin1String("SELECT 1 FROM ") + table() + QLatin1String(" WHERE ") +
                                      conditions.join(QLatin1String(" AND ")) + QLatin1String(" LIMIT 1"));
        if (!statement)
            return false;
    }
    StatementReset reset(statement);
    std::vector<KeyValue> values;
    values.reserve(keyDef.fields.size());
    for (size_t i = 0; i < keyDef.fields.size(); ++i) {
        values.push_back(keyValue(m_def, keyDef, keyDef.fields[i], record.value(keyDef.fields[i])));
        bindKeyValue(statement, int(i) + 1, values.back());
    }
    sqlite3_bind_int64(statement, int(keyDef.fields.size()) + 1, ownPosition);
    return sqlite3_step(statement) == SQLITE_ROW;
}

FileManager::ChangeStamp FileTable::changeStamp()
{
    FileManager::ChangeStamp stamp;
    sqlite3 *db = database();
    query(db, QLatin1String("PRAGMA ") + quoted(fileState().schema) + QLatin1String(".data_version"), {},
          [&](sqlite3_stmt *row) {
              stamp.fileVersion = sqlite3_column_int64(row, 0);
              stamp.contextChanges = sqlite3_total_changes64(db);
          });
    return stamp;
}

} // namespace trelvane::store
