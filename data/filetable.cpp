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

// Cached statement kinds; a statement's cache code is kind, key and flags.
enum StatementKind : quint32 {
    SelectPosition = 1,
    SelectKey,
    ScanRows,
    CountRows,
    InsertNumbered,
    InsertPlain,
    UpdatePosition,
    DeletePosition,
    ProbeKey,
    ScanNumberText,
};
enum ScanFlag : quint32 { WithRange = 1, WithAfter = 2, Reverse = 4, WithLimit = 8, WithBlobs = 16 };

// A record holding a blob at least this large has the blobs that close its
// row written apart: the row statement leaves zero-filled room of their sizes
// (which SQLite does not build in memory, as nothing follows it in the row),
// and the bytes are then copied into the file's pages piece by piece. A
// picture is so never copied whole into a record buffer.
constexpr qsizetype kLargeBlobBytes = qsizetype(1) << 20;
constexpr qsizetype kBlobPieceBytes = qsizetype(1) << 20;
// Page size of a new file whose records hold blobs: a 50 MB picture then
// takes hundreds of pages instead of thousands.
constexpr int kBlobFilePageSize = 65536;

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

quint32 statementCode(StatementKind kind, int key = -1, quint32 flags = 0)
{
    return (quint32(kind) << 24) | (quint32(key + 1) << 16) | flags;
}

bool isNumber(FieldType type)
{
    return type == FieldType::Long || type == FieldType::Date || type == FieldType::Time;
}
bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::CString || type == FieldType::Memo;
}

const QString kReadOnlyText = QStringLiteral("write access to the file was refused");

// Whether this user may make files in `directory` (a journal beside a data
// file is such a file); the system's reason when not.
bool directoryWritable(const QString &directory, QString *reason)
{
    if (::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0)
        return true;
    *reason = qt_error_string(errno);
    return false;
}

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

struct FileTable::Outcome {
    StoreError error = StoreError::None;
    QString text;
    // The file was made by an earlier build: its record positions can be given again.
    bool reusesPositions = false;
    bool ok() const { return error == StoreError::None; }
};

FileTable::FileTable(DataContext &context, const TableDef &def)
    : m_context(context), m_def(def), m_layout(layoutText(def))
{
}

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
    return !sqlite3_get_autocommit(database());
}

// ---------------------------------------------------------------------------
// Opening

namespace {

template <typename Outcome> StoreError answer(const Outcome &outcome, QString *text)
{
    *text = outcome.text;
    return outcome.error;
}

} // namespace

StoreError FileTable::open(bool write, int lockWaitMs, QString *text)
{
    return answer(attachChecked(write, lockWaitMs), text);
}

StoreError FileTable::validate(QString *text)
{
    return answer(check(), text);
}

FileTable::Outcome FileTable::attachChecked(bool write, int lockWaitMs)
{
    FileState &file = fileState();
    const QFileInfo info(file.path);
    if (!info.exists()) {
        if (!info.dir().exists())
            return {StoreError::PathNotFound, QStringLiteral("path not found")};
        return {StoreError::FileNotFound, QStringLiteral("file not found")};
    }
    QString reason;
    if (write && !directoryWritable(info.absolutePath(), &reason)) {
        // No journal can be made beside the file, so no write could ever succeed.
        return {StoreError::AccessDenied, reason};
    }
    LockTurn turn(database(), file.path, false);
    const AttachResult attached = m_context.m_impl->attach(file, write ? "rw" : "ro", lockWaitMs);
    sqlite3 *db = database();
    if (attached.rc != SQLITE_OK) {
        if (db)
            setBusyWait(db, kLockWaitMs);
        const StoreError error =
            (attached.rc & 0xff) == SQLITE_CANTOPEN ? StoreError::FileSystem : errorFor(nullptr, attached.rc);
        return {error, attached.text};
    }
    Outcome outcome = check();
    const QByteArray schemaName = file.schema.toUtf8();
    if (outcome.ok() && write && sqlite3_db_readonly(db, schemaName.constData()) == 1)
        outcome = {StoreError::AccessDenied, kReadOnlyText};
    if (outcome.ok() && write && outcome.reusesPositions)
        outcome = keepPositions();
    setBusyWait(db, kLockWaitMs);
    if (!outcome.ok()) {
        m_context.m_impl->detach(file);
        return outcome;
    }
    // A rollback journal with full syncs: a transaction over several files
    // then commits atomically.
    const QString prefix = QLatin1String("PRAGMA ") + quoted(file.schema) + QLatin1Char('.');
    if (exec(db, prefix + QLatin1String("journal_mode=DELETE")) != SQLITE_OK ||
        exec(db, prefix + QLatin1String("synchronous=FULL")) != SQLITE_OK)
        qCWarning(lcStore) << "could not set the journal of" << file.path << sqlite3_errmsg(db);
    return {};
}

FileTable::Outcome FileTable::keepPositions()
{
    // The table is copied into one whose positions are never given again,
    // keeping every record at its position, in one transaction.
    sqlite3 *db = database();
    const QString schema = fileState().schema;
    const QString name = QString::fromLatin1(m_def.sqlTable);
    const QString copy = name + QLatin1String("_positions");
    const QString prefix = quoted(schema) + QLatin1Char('.');
    auto failed = [db](int rc) {
        Outcome outcome{errorFor(db, rc), errorTextFor(db, rc)};
        if (outcome.ok())
            outcome.error = StoreError::FileSystem;
        if (!sqlite3_get_autocommit(db))
            exec(db, QStringLiteral("ROLLBACK"));
        return outcome;
    };
    int rc = beginWrite(db, schema);
    if (rc != SQLITE_OK)
        return failed(rc);
    bool still = false; // another program may have done it meanwhile
    rc = query(
        db, QLatin1String("SELECT sql FROM ") + prefix + QLatin1String("sqlite_schema WHERE type='table' AND name=?1"),
        {name}, [&](sqlite3_stmt *row) {
            still = !columnText(row, 0).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        });
    if (rc != SQLITE_DONE)
        return failed(rc);
    if (still) {
        const QString columns = columnList(m_def);
        QStringList statements{
            createTableStatement(m_def, schema, copy),
            QLatin1String("INSERT INTO ") + prefix + quoted(copy) + QLatin1Char('(') + quoted(kPositionColumn) +
                QLatin1Char(',') + columns + QLatin1String(") SELECT rowid,") + columns + QLatin1String(" FROM ") +
                prefix + quoted(name),
            QLatin1String("DROP TABLE ") + prefix + quoted(name),
            QLatin1String("ALTER TABLE ") + prefix + quoted(copy) + QLatin1String(" RENAME TO ") + quoted(name),
            QLatin1String("UPDATE ") + prefix + quoted(kLayoutTable) + QLatin1String(" SET version=") +
                QString::number(kStorageVersion)};
        for (size_t k = 0; k < m_def.keys.size(); ++k)
            statements.append(createIndexStatement(m_def, int(k), schema));
        for (const QString &statement : std::as_const(statements)) {
            rc = exec(db, statement);
            if (rc != SQLITE_OK)
                return failed(rc);
        }
    }
    rc = exec(db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK)
        return failed(rc);
    return {};
}

FileTable::Outcome FileTable::check()
{
    sqlite3 *db = database();
    const FileState &file = fileState();
    const QString schema = quoted(file.schema);
    const QString schemaName = file.schema;
    const TableDef &def = m_def;
    const QString table = QString::fromLatin1(def.sqlTable);

    auto failure = [db](int rc) {
        Outcome outcome{errorFor(db, rc), errorTextFor(db, rc)};
        if (outcome.ok())
            outcome.error = StoreError::FileSystem;
        return outcome;
    };

    // Every object the file holds; reading it also proves it is a database.
    struct Object {
        QString type;
        QString name;
        QString table;
        QString sql;
    };
    std::vector<Object> objects;
    QStringList tables;
    int rc =
        query(db, QLatin1String("SELECT type, name, tbl_name, sql FROM ") + schema + QLatin1String(".sqlite_schema"),
              {}, [&](sqlite3_stmt *s) {
                  objects.push_back({columnText(s, 0), columnText(s, 1), columnText(s, 2), columnText(s, 3)});
                  if (objects.back().type == QLatin1String("table"))
                      tables.append(objects.back().name.toLower());
              });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (objects.empty())
        return {StoreError::FileNotFound, QStringLiteral("the file is empty")};
    if (!tables.contains(QString::fromLatin1(kLayoutTable)) || !tables.contains(table.toLower()))
        return {StoreError::LayoutDiffers, QStringLiteral("the file holds another record layout")};

    bool sameLayout = false;
    rc = query(db, QLatin1String("SELECT fields FROM ") + schema + QLatin1Char('.') + quoted(kLayoutTable), {},
               [&](sqlite3_stmt *s) { sameLayout = columnText(s, 0) == m_layout; });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (!sameLayout)
        return {StoreError::LayoutDiffers,
                QStringLiteral("the record layout in the file differs from the declared one")};

    // The columns of the table: one per field, plus the folded copies.
    QStringList columns;
    rc = query(db, QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2)"), {table, schemaName},
               [&](sqlite3_stmt *s) { columns.append(columnText(s, 0).toLower()); });
    if (rc != SQLITE_DONE)
        return failure(rc);
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef &field = def.fields[i];
        if (!columns.contains(QString::fromLatin1(field.name).toLower())) {
            if (field.type == FieldType::Memo)
                return {StoreError::MemoMissing,
                        QStringLiteral("the memo %1 is missing").arg(QLatin1String(field.name))};
            return {StoreError::LayoutDiffers,
                    QStringLiteral("the field %1 is missing").arg(QLatin1String(field.name))};
        }
        if (hasFoldColumn(def, int(i)) && !columns.contains(foldColumn(field).toLower()))
            return {StoreError::LayoutDiffers,
                    QStringLiteral("the key copy of %1 is missing").arg(QLatin1String(field.name))};
    }

    // Nothing else may be in the file: a trigger, view, table or index the
    // program did not make would act on or beside its records.
    bool reusesPositions = false;
    for (const Object &object : objects) {
        const bool ownTable = object.table.compare(table, Qt::CaseInsensitive) == 0;
        bool known = false;
        if (object.type == QLatin1String("table")) {
            known = object.name == QLatin1String(kLayoutTable) || object.name == QLatin1String("sqlite_sequence") ||
                    ownTable;
            if (ownTable)
                reusesPositions = !object.sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        } else if (object.type == QLatin1String("index") && ownTable) {
            known = object.name.startsWith(QLatin1String("sqlite_autoindex_")) ||
                    std::any_of(def.keys.begin(), def.keys.end(), [&](const KeyDef &key) {
                        return object.name.compare(QLatin1String(key.name), Qt::CaseInsensitive) == 0;
                    });
        }
        if (!known)
            return {StoreError::LayoutDiffers,
                    QStringLiteral("the file holds a %1 \"%2\" that is not part of its layout")
                        .arg(object.type, object.name)};
    }

    // Every key must be there as an index with its exact definition.
    struct IndexInfo {
        QString name;
        bool unique;
        bool partial;
    };
    std::vector<IndexInfo> indexes;
    rc = query(db, QStringLiteral("SELECT name, \"unique\", partial FROM pragma_index_list(?1, ?2)"),
               {table, schemaName}, [&](sqlite3_stmt *s) {
                   indexes.push_back({columnText(s, 0), sqlite3_column_int(s, 1) != 0, sqlite3_column_int(s, 2) != 0});
               });
    if (rc != SQLITE_DONE)
        return failure(rc);
    for (size_t k = 0; k < def.keys.size(); ++k) {
        const KeyDef &key = def.keys[k];
        const QString name = QString::fromLatin1(key.name);
        const auto found = std::find_if(indexes.begin(), indexes.end(), [&](const IndexInfo &index) {
            return index.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        const QString damaged = QStringLiteral("the key %1 is missing or damaged").arg(QLatin1String(key.description));
        if (found == indexes.end() || found->unique != key.unique || found->partial)
            return {StoreError::KeysMustBeRebuilt, damaged};
        QStringList indexed;
        bool plain = true;
        rc = query(db,
                   QStringLiteral("SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 "
                                  "ORDER BY seqno"),
                   {found->name, schemaName}, [&](sqlite3_stmt *s) {
                       indexed.append(columnText(s, 0).toLower());
                       plain = plain && sqlite3_column_int(s, 1) == 0 &&
                               columnText(s, 2).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0;
                   });
        if (rc != SQLITE_DONE)
            return failure(rc);
        QStringList expected;
        for (const QString &column : keyColumns(def, int(k)))
            expected.append(column.toLower());
        if (!plain || indexed != expected)
            return {StoreError::KeysMustBeRebuilt, damaged};
    }
    Outcome outcome;
    outcome.reusesPositions = reusesPositions;
    return outcome;
}

StoreError FileTable::create(QString *text)
{
    return answer(createFile(), text);
}

FileTable::Outcome FileTable::createFile()
{
    FileState &file = fileState();
    QString reason;
    if (!directoryWritable(QFileInfo(file.path).absolutePath(), &reason))
        return {StoreError::AccessDenied, reason}; // the real cause, not the failed read-only try that follows it
    // Dossiers are for this user alone: the file is made with no access for
    // others (SQLite would follow the umask), and SQLite gives its journal
    // the file's own mode. A file another program made first keeps its mode.
    const QByteArray nativePath = QFile::encodeName(file.path);
    const int made = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0)
        ::close(made);
    // A file this call made and could not fill goes again, as if never made.
    auto removeMade = [&] {
        struct stat info;
        if (made >= 0 && ::stat(nativePath.constData(), &info) == 0 && info.st_size == 0)
            ::unlink(nativePath.constData());
    };
    const AttachResult attached = m_context.m_impl->attach(file, "rwc", kRecoverWaitMs);
    sqlite3 *db = database();
    if (attached.rc != SQLITE_OK) {
        if (db)
            setBusyWait(db, kLockWaitMs);
        removeMade();
        return {errorFor(nullptr, attached.rc), attached.text};
    }
    const QString schema = quoted(file.schema);
    auto failed = [&](int rc) {
        Outcome outcome{errorFor(db, rc), errorTextFor(db, rc)};
        if (outcome.error == StoreError::None)
            outcome.error = StoreError::FileSystem;
        if (!sqlite3_get_autocommit(db))
            exec(db, QStringLiteral("ROLLBACK"));
        setBusyWait(db, kLockWaitMs);
        m_context.m_impl->detach(file);
        removeMade();
        return outcome;
    };
    // The journal settings come first: they cannot change inside a transaction.
    int rc = exec(db, QLatin1String("PRAGMA ") + schema + QLatin1String(".journal_mode=DELETE"));
    if (rc != SQLITE_OK)
        return failed(rc);
    // Takes effect only while the file is still empty.
    const bool holdsBlobs = std::any_of(m_def.fields.begin(), m_def.fields.end(),
                                        [](const FieldDef &field) { return field.type == FieldType::Blob; });
    if (holdsBlobs) {
        rc = exec(db, QLatin1String("PRAGMA ") + schema + QLatin1String(".page_size=") +
                          QString::number(kBlobFilePageSize));
        if (rc != SQLITE_OK)
            return failed(rc);
    }
    rc = exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    if (rc != SQLITE_OK)
        return failed(rc);
    // Another program may have created the file in the meantime.
    int existing = 0;
    rc = query(db, QLatin1String("SELECT count(*) FROM ") + schema + QLatin1String(".sqlite_schema"), {},
               [&](sqlite3_stmt *row) { existing = sqlite3_column_int(row, 0); });
    if (rc != SQLITE_DONE)
        return failed(rc);
    if (existing == 0) {
        for (const QString &statement : createStatements(m_def.table(), file.schema)) {
            rc = exec(db, statement);
            if (rc != SQLITE_OK)
                return failed(rc);
        }
    }
    rc = exec(db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK)
        return failed(rc);
    setBusyWait(db, kLockWaitMs);
    m_context.m_impl->detach(file);
    return {};
}

StoreError FileTable::rebuildKeys(QString *text)
{
    FileState &file = fileState();
    const AttachResult attached = m_context.m_impl->attach(file, "rw", kRecoverWaitMs);
    sqlite3 *db = database();
    if (attached.rc != SQLITE_OK) {
        if (db)
            setBusyWait(db, kLockWaitMs);
        *text = attached.text;
        return errorFor(nullptr, attached.rc);
    }
    int rc = exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    for (size_t k = 0; rc == SQLITE_OK && k < m_def.keys.size(); ++k) {
        rc = exec(db, QLatin1String("DROP INDEX IF EXISTS ") + quoted(file.schema) + QLatin1Char('.') +
                          quoted(m_def.keys[k].name));
        if (rc == SQLITE_OK)
            rc = exec(db, createIndexStatement(m_def, int(k), file.schema));
    }
    if (rc == SQLITE_OK)
        rc = exec(db, QStringLiteral("COMMIT"));
    StoreError error = StoreError::None;
    if (rc != SQLITE_OK) {
        error = errorFor(db, rc);
        *text = errorTextFor(db, rc);
        if (!sqlite3_get_autocommit(db))
            exec(db, QStringLiteral("ROLLBACK"));
    }
    setBusyWait(db, kLockWaitMs);
    m_context.m_impl->detach(file);
    return error;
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

void FileTable::readRow(sqlite3_stmt *statement, Record &record, bool withBlobs) const
{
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
    QString sql = counting ? QString(QLatin1String("SELECT count(*) FROM ") + table())
                           : QString(QLatin1String("SELECT ") + selectList(m_def, options.withBlobs) +
                                     QLatin1String(" FROM ") + table());
    QStringList conditions;
    int parameter = 1;
    if (flags & WithRange)
        conditions.append(quoted(columns.first()) + QLatin1String("=?") + QString::number(parameter++));
    if (flags & WithAfter) {
        conditions.append(rowValueAfter(columns, options.reverse, parameter));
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
    const bool own = !isCached(statement);
    std::vector<QString> texts;
    bindScan(statement, options, texts);
    Record row(m_def);
    return stepRows(statement, own, [&] {
        readRow(statement, row, options.withBlobs);
        return visit(row);
    });
}

int FileTable::scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                                 const FileManager::NumberTextVisit &visit)
{
    LockTurn turn(database(), fileState().path, false);
    // One statement per pair of fields; a nested scan gets its own.
    const quint32 code = statementCode(ScanNumberText, -1, quint32(numberField) << 8 | quint32(textField));
    sqlite3_stmt *statement = cached(code);
    if (!statement || sqlite3_stmt_busy(statement)) {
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
    StatementReset reset(own ? nullptr : statement);
    auto finalizeOwn = qScopeGuard([&] {
        if (own)
            sqlite3_finalize(statement);
    });
    std::vector<QString> texts;
    ScanOptions counting = options;
    counting.limit = -1;
    bindScan(statement, counting, texts);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        *rows = sqlite3_column_int64(statement, 0);
    return rc;
}

// ---------------------------------------------------------------------------
// Writing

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
