#include "data/filemanager.h"

#include "data/datacontext.h"
#include "data/datacontext_p.h"
#include "data/datetime.h"
#include "data/hooks.h"
#include "data/server_p.h"
#include "data/store_p.h"
#include "platform/core/errormanager.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <unordered_map>

Q_LOGGING_CATEGORY(lcStore, "trelvane.store", QtWarningMsg)

namespace trelvane {

using store::quoted;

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
        if (store::hasFoldColumn(def, i))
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

// The write transaction around a row statement and the blobs written apart
// after it, begun here when no transaction is open: the row never lands
// without its bytes.
class BlobWriteTransaction {
public:
    BlobWriteTransaction(sqlite3 *db, const QString &schema, bool needed) : m_db(db)
    {
        if (needed && sqlite3_get_autocommit(db)) {
            m_begun = store::beginWrite(db, schema);
            m_own = m_begun == SQLITE_OK;
        }
    }
    ~BlobWriteTransaction() { finish(SQLITE_ABORT); }
    BlobWriteTransaction(const BlobWriteTransaction &) = delete;
    BlobWriteTransaction &operator=(const BlobWriteTransaction &) = delete;

    // SQLITE_OK, or why the transaction could not begin.
    int begun() const { return m_begun; }
    // Commits when `rc` is SQLITE_OK, else rolls back; returns the outcome.
    int finish(int rc)
    {
        if (!m_own)
            return rc;
        m_own = false;
        if (rc == SQLITE_OK)
            rc = store::exec(m_db, QStringLiteral("COMMIT"));
        if (rc != SQLITE_OK && !sqlite3_get_autocommit(m_db))
            store::exec(m_db, QStringLiteral("ROLLBACK"));
        return rc;
    }

private:
    sqlite3 *m_db;
    int m_begun = SQLITE_OK;
    bool m_own = false;
};

quint32 statementCode(StatementKind kind, int key = -1, quint32 flags = 0)
{
    return (quint32(kind) << 24) | (quint32(key + 1) << 16) | flags;
}

bool isNumber(FieldType type) { return type == FieldType::Long || type == FieldType::Date || type == FieldType::Time; }
bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::CString || type == FieldType::Memo;
}

// Whether `def` is one of the program's ten tables and aliases (a layout the
// upgrade builds for itself is not, and asks for no upgrade check).
bool isRegistered(const TableDef &def)
{
    for (int i = 0; i < TableCount; ++i) {
        if (&tableDef(TableId(i)) == &def)
            return true;
    }
    return false;
}

bool isDuplicate(int rc) { return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY; }

const QString kReadOnlyText = QStringLiteral("write access to the file was refused");

} // namespace

struct FileManager::OpenOutcome {
    StoreError error = StoreError::None;
    QString text;
    // The file was made by an earlier build: its record positions can be given again.
    bool reusesPositions = false;
    bool ok() const { return error == StoreError::None; }
};

struct FileManager::Impl {
    explicit Impl(const TableDef &def)
        : layout(store::layoutText(def))
    {
    }
    ~Impl() { finalizeAll(); }

    void finalizeAll()
    {
        for (auto &entry : statements)
            sqlite3_finalize(entry.second);
        statements.clear();
    }

    FileState *file = nullptr;
    QString layout;
    std::unique_ptr<store::ServerTable> server;
    std::unordered_map<quint32, sqlite3_stmt *> statements;
};

FileManager::FileManager(DataContext &context, const TableDef &def)
    : m_context(context)
    , m_def(def)
    , m_buffer(def)
    , m_impl(std::make_unique<Impl>(def))
{
    if (context.m_impl->server)
        m_impl->server = std::make_unique<store::ServerTable>(*context.m_impl->server, def);
}

store::ServerTable *FileManager::server() const { return m_impl->server.get(); }

StoreError FileManager::errorOf(int rc) const
{
    return store::errorFor(m_impl->server ? nullptr : db(), rc);
}

QString FileManager::errorTextOf(int rc) const
{
    if (m_impl->server)
        return m_impl->server->link().lastError();
    return store::errorTextFor(db(), rc);
}

FileManager::~FileManager() = default;

QString FileManager::schema() const
{
    return m_opened && m_impl->file ? m_impl->file->schema : QString();
}

FileManager::ChangeStamp FileManager::changeStamp()
{
    ChangeStamp stamp;
    if (!m_opened || !m_impl->file)
        return stamp;
    if (server()) {
        // The table's change counter: every committed write of any station bumps it.
        stamp.fileVersion = server()->changeCounter();
        stamp.contextChanges = 0;
        return stamp;
    }
    sqlite3 *db = m_context.m_impl->db;
    store::query(db, QLatin1String("PRAGMA ") + quoted(m_impl->file->schema) + QLatin1String(".data_version"), {},
                 [&](sqlite3_stmt *row) {
                     stamp.fileVersion = sqlite3_column_int64(row, 0);
                     stamp.contextChanges = sqlite3_total_changes64(db);
                 });
    return stamp;
}

void FileManager::setError(StoreError error, const QString &text)
{
    m_lastError = error;
    m_lastErrorText = text;
}

// ---------------------------------------------------------------------------
// Set-up and opening

void FileManager::setUp()
{
    if (m_setUp)
        return;
    m_setUp = true;
    m_impl->file = &m_context.m_impl->file(m_context.filePath(m_def));
    if (isRegistered(m_def) && !server()) // tables on the server are made in the current layout
        StoreHooks::runUpgradeCheck(m_def, m_impl->file->path);
}

void FileManager::open()
{
    if (!m_setUp)
        setUp();
    else if (!m_impl->file->attached && isRegistered(m_def) && !server())
        StoreHooks::runUpgradeCheck(m_def, m_impl->file->path); // the trial open answers "no" for an open file
    ++m_useCount;
}

void FileManager::close()
{
    if (m_useCount > 0)
        --m_useCount;
}

namespace {

// Whether this user may make files in `directory` (a journal beside a data
// file is such a file); the system's reason when not.
bool directoryWritable(const QString &directory, QString *reason)
{
    if (::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0)
        return true;
    *reason = qt_error_string(errno);
    return false;
}

} // namespace

FileManager::OpenOutcome FileManager::physicalOpen(bool write, int busyWaitMs)
{
    FileState &file = *m_impl->file;
    if (server()) {
        QString text;
        const StoreError error = server()->open(write, &text);
        if (error != StoreError::None)
            return {error, text};
        file.attached = true;
        file.readOnly = !write;
        file.layout = m_impl->layout;
        return {};
    }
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
    store::LockTurn turn(m_context.m_impl->db, file.path, false);
    const AttachResult attached = m_context.m_impl->attach(file, write ? "rw" : "ro", busyWaitMs);
    sqlite3 *db = m_context.m_impl->db;
    if (attached.rc != SQLITE_OK) {
        if (db)
            store::setBusyWait(db, store::kLockWaitMs);
        const StoreError error = (attached.rc & 0xff) == SQLITE_CANTOPEN ? StoreError::FileSystem
                                                                          : store::errorFor(nullptr, attached.rc);
        return {error, attached.text};
    }
    OpenOutcome outcome = validate();
    const QByteArray schemaName = file.schema.toUtf8();
    if (outcome.ok() && write && sqlite3_db_readonly(db, schemaName.constData()) == 1)
        outcome = {StoreError::AccessDenied, kReadOnlyText};
    if (outcome.ok() && write && outcome.reusesPositions)
        outcome = keepPositions();
    store::setBusyWait(db, store::kLockWaitMs);
    if (!outcome.ok()) {
        m_context.m_impl->detach(file);
        return outcome;
    }
    // A rollback journal with full syncs: a transaction over several files
    // then commits atomically.
    const QString prefix = QLatin1String("PRAGMA ") + quoted(file.schema) + QLatin1Char('.');
    if (store::exec(db, prefix + QLatin1String("journal_mode=DELETE")) != SQLITE_OK ||
        store::exec(db, prefix + QLatin1String("synchronous=FULL")) != SQLITE_OK)
        qCWarning(lcStore) << "could not set the journal of" << file.path << sqlite3_errmsg(db);
    file.readOnly = sqlite3_db_readonly(db, schemaName.constData()) == 1;
    file.layout = m_impl->layout;
    return {};
}

FileManager::OpenOutcome FileManager::keepPositions()
{
    // The table is copied into one whose positions are never given again,
    // keeping every record at its position, in one transaction.
    sqlite3 *db = m_context.m_impl->db;
    const QString schema = m_impl->file->schema;
    const QString name = QString::fromLatin1(m_def.sqlTable);
    const QString copy = name + QLatin1String("_positions");
    const QString prefix = quoted(schema) + QLatin1Char('.');
    auto failed = [db](int rc) {
        OpenOutcome outcome{store::errorFor(db, rc), store::errorTextFor(db, rc)};
        if (outcome.ok())
            outcome.error = StoreError::FileSystem;
        if (!sqlite3_get_autocommit(db))
            store::exec(db, QStringLiteral("ROLLBACK"));
        return outcome;
    };
    int rc = store::beginWrite(db, schema);
    if (rc != SQLITE_OK)
        return failed(rc);
    bool still = false; // another program may have done it meanwhile
    rc = store::query(db, QLatin1String("SELECT sql FROM ") + prefix + QLatin1String("sqlite_schema WHERE type='table' AND name=?1"),
                      {name}, [&](sqlite3_stmt *row) { still = !store::columnText(row, 0).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive); });
    if (rc != SQLITE_DONE)
        return failed(rc);
    if (still) {
        const QString columns = store::columnList(m_def);
        QStringList statements{
            store::createTableStatement(m_def, schema, copy),
            QLatin1String("INSERT INTO ") + prefix + quoted(copy) + QLatin1Char('(') + quoted(store::kPositionColumn) +
                QLatin1Char(',') + columns + QLatin1String(") SELECT rowid,") + columns + QLatin1String(" FROM ") +
                prefix + quoted(name),
            QLatin1String("DROP TABLE ") + prefix + quoted(name),
            QLatin1String("ALTER TABLE ") + prefix + quoted(copy) + QLatin1String(" RENAME TO ") + quoted(name),
            QLatin1String("UPDATE ") + prefix + quoted(store::kLayoutTable) + QLatin1String(" SET version=") +
                QString::number(store::kStorageVersion)};
        for (size_t k = 0; k < m_def.keys.size(); ++k)
            statements.append(store::createIndexStatement(m_def, int(k), schema));
        for (const QString &statement : std::as_const(statements)) {
            rc = store::exec(db, statement);
            if (rc != SQLITE_OK)
                return failed(rc);
        }
    }
    rc = store::exec(db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK)
        return failed(rc);
    return {};
}

FileManager::OpenOutcome FileManager::validate()
{
    if (server()) {
        QString text;
        const StoreError error = server()->open(false, &text);
        return {error, text};
    }
    sqlite3 *db = m_context.m_impl->db;
    const FileState &file = *m_impl->file;
    const QString schema = quoted(file.schema);
    const QString schemaName = file.schema;
    const TableDef &def = m_def;
    const QString table = QString::fromLatin1(def.sqlTable);

    auto failure = [db](int rc) {
        OpenOutcome outcome{store::errorFor(db, rc), store::errorTextFor(db, rc)};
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
    int rc = store::query(db, QLatin1String("SELECT type, name, tbl_name, sql FROM ") + schema + QLatin1String(".sqlite_schema"), {},
                          [&](sqlite3_stmt *s) {
                              objects.push_back({store::columnText(s, 0), store::columnText(s, 1),
                                                 store::columnText(s, 2), store::columnText(s, 3)});
                              if (objects.back().type == QLatin1String("table"))
                                  tables.append(objects.back().name.toLower());
                          });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (objects.empty())
        return {StoreError::FileNotFound, QStringLiteral("the file is empty")};
    if (!tables.contains(QString::fromLatin1(store::kLayoutTable)) || !tables.contains(table.toLower()))
        return {StoreError::LayoutDiffers, QStringLiteral("the file holds another record layout")};

    bool sameLayout = false;
    rc =
        store::query(db, QLatin1String("SELECT fields FROM ") + schema + QLatin1Char('.') + quoted(store::kLayoutTable),
                     {}, [&](sqlite3_stmt *s) { sameLayout = store::columnText(s, 0) == m_impl->layout; });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (!sameLayout)
        return {StoreError::LayoutDiffers, QStringLiteral("the record layout in the file differs from the declared one")};

    // The columns of the table: one per field, plus the folded copies.
    QStringList columns;
    rc = store::query(db, QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2)"), {table, schemaName},
                      [&](sqlite3_stmt *s) { columns.append(store::columnText(s, 0).toLower()); });
    if (rc != SQLITE_DONE)
        return failure(rc);
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef &field = def.fields[i];
        if (!columns.contains(QString::fromLatin1(field.name).toLower())) {
            if (field.type == FieldType::Memo)
                return {StoreError::MemoMissing, QStringLiteral("the memo %1 is missing").arg(QLatin1String(field.name))};
            return {StoreError::LayoutDiffers, QStringLiteral("the field %1 is missing").arg(QLatin1String(field.name))};
        }
        if (store::hasFoldColumn(def, int(i)) && !columns.contains(store::foldColumn(field).toLower()))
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
            known = object.name == QLatin1String(store::kLayoutTable) || object.name == QLatin1String("sqlite_sequence") ||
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
                    QStringLiteral("the file holds a %1 \"%2\" that is not part of its layout").arg(object.type, object.name)};
    }

    // Every key must be there as an index with its exact definition.
    struct IndexInfo {
        QString name;
        bool unique;
        bool partial;
    };
    std::vector<IndexInfo> indexes;
    rc = store::query(
        db, QStringLiteral("SELECT name, \"unique\", partial FROM pragma_index_list(?1, ?2)"), {table, schemaName},
        [&](sqlite3_stmt *s) {
            indexes.push_back({store::columnText(s, 0), sqlite3_column_int(s, 1) != 0, sqlite3_column_int(s, 2) != 0});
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
        rc = store::query(db,
                          QStringLiteral("SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 "
                                         "ORDER BY seqno"),
                          {found->name, schemaName}, [&](sqlite3_stmt *s) {
                              indexed.append(store::columnText(s, 0).toLower());
                              plain =
                                  plain && sqlite3_column_int(s, 1) == 0 &&
                                  store::columnText(s, 2).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0;
                          });
        if (rc != SQLITE_DONE)
            return failure(rc);
        QStringList expected;
        for (const QString &column : store::keyColumns(def, int(k)))
            expected.append(column.toLower());
        if (!plain || indexed != expected)
            return {StoreError::KeysMustBeRebuilt, damaged};
    }
    OpenOutcome outcome;
    outcome.reusesPositions = reusesPositions;
    return outcome;
}

FileManager::OpenOutcome FileManager::create()
{
    FileState &file = *m_impl->file;
    if (server()) {
        QString text;
        const StoreError error = server()->create(&text);
        return {error, text};
    }
    QString reason;
    if (!directoryWritable(QFileInfo(file.path).absolutePath(), &reason))
        return {StoreError::AccessDenied, reason}; // the real cause, not the failed read-only try that follows it
    const AttachResult attached = m_context.m_impl->attach(file, "rwc", store::kRecoverWaitMs);
    sqlite3 *db = m_context.m_impl->db;
    if (attached.rc != SQLITE_OK) {
        if (db)
            store::setBusyWait(db, store::kLockWaitMs);
        return {store::errorFor(nullptr, attached.rc), attached.text};
    }
    const QString schema = quoted(file.schema);
    auto failed = [&](int rc) {
        OpenOutcome outcome{store::errorFor(db, rc), store::errorTextFor(db, rc)};
        if (outcome.error == StoreError::None)
            outcome.error = StoreError::FileSystem;
        if (!sqlite3_get_autocommit(db))
            store::exec(db, QStringLiteral("ROLLBACK"));
        store::setBusyWait(db, store::kLockWaitMs);
        m_context.m_impl->detach(file);
        return outcome;
    };
    // The journal settings come first: they cannot change inside a transaction.
    int rc = store::exec(db, QLatin1String("PRAGMA ") + schema + QLatin1String(".journal_mode=DELETE"));
    if (rc != SQLITE_OK)
        return failed(rc);
    // Takes effect only while the file is still empty.
    const bool holdsBlobs = std::any_of(m_def.fields.begin(), m_def.fields.end(),
                                        [](const FieldDef &field) { return field.type == FieldType::Blob; });
    if (holdsBlobs) {
        rc = store::exec(db, QLatin1String("PRAGMA ") + schema + QLatin1String(".page_size=") +
                                 QString::number(kBlobFilePageSize));
        if (rc != SQLITE_OK)
            return failed(rc);
    }
    rc = store::exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    if (rc != SQLITE_OK)
        return failed(rc);
    // Another program may have created the file in the meantime.
    int existing = 0;
    rc = store::query(db, QLatin1String("SELECT count(*) FROM ") + schema + QLatin1String(".sqlite_schema"), {},
                      [&](sqlite3_stmt *row) { existing = sqlite3_column_int(row, 0); });
    if (rc != SQLITE_DONE)
        return failed(rc);
    if (existing == 0) {
        for (const QString &statement : store::createStatements(m_def.table(), file.schema)) {
            rc = store::exec(db, statement);
            if (rc != SQLITE_OK)
                return failed(rc);
        }
    }
    rc = store::exec(db, QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK)
        return failed(rc);
    store::setBusyWait(db, store::kLockWaitMs);
    m_context.m_impl->detach(file);
    return {};
}

FileManager::OpenOutcome FileManager::rebuildKeys()
{
    if (server()) {
        QString text;
        const StoreError error = server()->rebuildKeys(&text);
        return {error, text};
    }
    FileState &file = *m_impl->file;
    const AttachResult attached = m_context.m_impl->attach(file, "rw", store::kRecoverWaitMs);
    sqlite3 *db = m_context.m_impl->db;
    if (attached.rc != SQLITE_OK) {
        if (db)
            store::setBusyWait(db, store::kLockWaitMs);
        return {store::errorFor(nullptr, attached.rc), attached.text};
    }
    int rc = store::exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    for (size_t k = 0; rc == SQLITE_OK && k < m_def.keys.size(); ++k) {
        rc = store::exec(db, QLatin1String("DROP INDEX IF EXISTS ") + quoted(file.schema) + QLatin1Char('.') +
                                 quoted(m_def.keys[k].name));
        if (rc == SQLITE_OK)
            rc = store::exec(db, store::createIndexStatement(m_def, int(k), file.schema));
    }
    if (rc == SQLITE_OK)
        rc = store::exec(db, QStringLiteral("COMMIT"));
    OpenOutcome outcome;
    if (rc != SQLITE_OK) {
        outcome = {store::errorFor(db, rc), store::errorTextFor(db, rc)};
        if (!sqlite3_get_autocommit(db))
            store::exec(db, QStringLiteral("ROLLBACK"));
    }
    store::setBusyWait(db, store::kLockWaitMs);
    m_context.m_impl->detach(file);
    return outcome;
}

bool FileManager::ensureOpened()
{
    if (m_opened)
        return true;
    setUp();
    FileState &file = *m_impl->file;
    ErrorManager &errors = ErrorManager::instance();
    const QString name = QString::fromLatin1(m_def.messageName);

    if (file.attached) {
        // Another manager of this context (the table or its alias) opened the file.
        if (file.layout != m_impl->layout) {
            const OpenOutcome outcome = validate();
            if (!outcome.ok()) {
                setError(outcome.error, outcome.text);
                errors.throwMessage(Msg::OpenError, {name, outcome.text, {}, {}});
                return false;
            }
        }
        m_opened = true;
        m_readOnly = file.readOnly;
        return true;
    }

    bool write = true;
    OpenOutcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        outcome = physicalOpen(write, 0);
        if (outcome.error == StoreError::AccessDenied) {
            // "Recover=10": wait for the other program's lock and try once more.
            outcome = physicalOpen(write, store::kRecoverWaitMs);
        }
        if (outcome.ok()) {
            m_opened = true;
            m_readOnly = file.readOnly;
            setError(StoreError::None, QString());
            return true;
        }
        setError(outcome.error, outcome.text);
        if (outcome.error == StoreError::AccessDenied && write) {
            write = false;
            errors.throwMessage(Msg::AccessDenied, {name, outcome.text, {}, {}});
            continue;
        }
        if (outcome.error == StoreError::FileNotFound) {
            const OpenOutcome created = create();
            if (!created.ok()) {
                setError(created.error, created.text);
                qCWarning(lcStore) << "could not create" << name << created.text;
                errors.throwMessage(Msg::CreateError, {name, created.text, {}, {}});
                return false;
            }
            continue;
        }
        if (outcome.error == StoreError::KeysMustBeRebuilt) {
            errors.throwMessage(Msg::InvalidKey, {name, outcome.text, {}, {}});
            const OpenOutcome rebuilt = rebuildKeys();
            if (!rebuilt.ok()) {
                setError(rebuilt.error, rebuilt.text);
                errors.throwMessage(Msg::RebuildError, {name, rebuilt.text, {}, {}});
                return false;
            }
            continue;
        }
        break;
    }
    qCWarning(lcStore) << "could not open" << name << m_lastErrorText;
    errors.throwMessage(Msg::OpenError, {name, m_lastErrorText, {}, {}});
    return false;
}

StoreError FileManager::probe(bool write)
{
    if (!m_setUp) {
        m_setUp = true; // a probe is the trial open itself: no upgrade check
        m_impl->file = &m_context.m_impl->file(m_context.filePath(m_def));
    }
    FileState &file = *m_impl->file;
    if (file.attached) {
        const OpenOutcome outcome = file.layout == m_impl->layout ? OpenOutcome{} : validate();
        return outcome.error;
    }
    const OpenOutcome outcome = physicalOpen(write, 0);
    if (outcome.ok())
        m_context.m_impl->detach(file);
    return outcome.error;
}

// ---------------------------------------------------------------------------
// Statements

namespace {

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
    if (key.noCase && store::hasFoldColumn(def, field))
        v.text = store::fold(v.text);
    return v;
}

void bindKeyValue(sqlite3_stmt *statement, int index, const KeyValue &value)
{
    if (value.number)
        sqlite3_bind_int64(statement, index, value.integer);
    else
        store::bindText(statement, index, value.text);
}

} // namespace

sqlite3 *FileManager::db() const { return m_context.m_impl->db; }

sqlite3_stmt *FileManager::cached(quint32 code) const
{
    const auto found = m_impl->statements.find(code);
    return found == m_impl->statements.end() ? nullptr : found->second;
}

bool FileManager::isCached(sqlite3_stmt *statement) const
{
    for (const auto &entry : m_impl->statements) {
        if (entry.second == statement)
            return true;
    }
    return false;
}

sqlite3_stmt *FileManager::prepare(quint32 code, const QString &sql)
{
    sqlite3 *connection = db();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v3(connection, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        setError(store::errorFor(connection, rc), store::errorTextFor(connection, rc));
        qCWarning(lcStore) << "cannot prepare" << text << sqlite3_errmsg(connection);
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (code != 0)
        m_impl->statements.emplace(code, statement);
    return statement;
}

QString FileManager::table() const
{
    return quoted(m_impl->file->schema) + QLatin1Char('.') + quoted(m_def.sqlTable);
}

StoreStatus FileManager::readFailed(int rc)
{
    const QString text = errorTextOf(rc);
    setError(errorOf(rc), text);
    qCWarning(lcStore) << "reading" << m_def.messageName << "failed:" << text;
    FileState &file = *m_impl->file;
    if (store::isDamage(rc)) {
        // Reported once per context; from now on nothing is written into the file.
        if (!file.damage.isEmpty())
            return StoreStatus::Failed;
        file.damage = text;
    }
    ErrorManager::instance().throwMessage(Msg::ReadError, {QString::fromLatin1(m_def.messageName), text, {}, {}});
    return StoreStatus::Failed;
}

bool FileManager::refuseDamaged(Msg message)
{
    const QString &damage = m_impl->file->damage;
    if (damage.isEmpty())
        return false;
    setError(StoreError::InvalidFile, QStringLiteral("the file is damaged: ") + damage);
    if (message != Msg::ConfirmCancel) // ConfirmCancel: the caller words the failure
        ErrorManager::instance().throwMessage(message, {QString::fromLatin1(m_def.messageName), m_lastErrorText, {}, {}});
    return true;
}

bool FileManager::isDamaged() const { return m_impl->file && !m_impl->file->damage.isEmpty(); }

void FileManager::messageFor(int rc, Msg message)
{
    const QString text = errorTextOf(rc);
    setError(errorOf(rc), text);
    if (store::isDamage(rc) && m_impl->file->damage.isEmpty())
        m_impl->file->damage = text;
    ErrorManager::instance().throwMessage(message, {QString::fromLatin1(m_def.messageName), text, {}, {}});
}

void FileManager::bindRecord(sqlite3_stmt *statement, const Record &record, std::vector<QString> &folds,
                             bool reserving)
{
    const TableDef &def = record.def();
    const int fieldCount = int(def.fields.size());
    folds.clear();
    folds.reserve(def.fields.size());
    const std::vector<int> apart = blobsWrittenApart(record);
    int parameter = fieldCount + 1;
    for (int i = 0; i < fieldCount; ++i) {
        const FieldDef &field = def.fields[size_t(i)];
        if (isNumber(field.type))
            sqlite3_bind_int(statement, i + 1, record.m_numbers[size_t(i)]);
        else if (isText(field.type))
            store::bindText(statement, i + 1, record.m_texts[size_t(i)]);
        else if (std::find(apart.begin(), apart.end(), i) != apart.end())
            sqlite3_bind_zeroblob64(statement, i + 1, sqlite3_uint64(record.m_blobs[size_t(i)].size()));
        else
            store::bindBlob(statement, i + 1, record.m_blobs[size_t(i)]);
    }
    for (int i = 0; i < fieldCount; ++i) {
        if (!store::hasFoldColumn(def, i))
            continue;
        if (reserving && store::foldIsUnique(def, i)) {
            sqlite3_bind_null(statement, parameter++);
            continue;
        }
        folds.push_back(store::fold(record.m_texts[size_t(i)]));
        store::bindText(statement, parameter++, folds.back());
    }
}

bool FileManager::hasBlobsWrittenApart(const Record &record)
{
    return !blobsWrittenApart(record).empty();
}

int FileManager::writeBlobsApart(const Record &record, qint64 position)
{
    const QByteArray schema = m_impl->file->schema.toUtf8();
    for (int field : blobsWrittenApart(record)) {
        const QByteArray &bytes = record.m_blobs[size_t(field)];
        if (bytes.isEmpty())
            continue;
        sqlite3_blob *blob = nullptr;
        int rc = sqlite3_blob_open(db(), schema.constData(), m_def.sqlTable, m_def.fields[size_t(field)].name,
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

void FileManager::readRow(sqlite3_stmt *statement, Record &record, bool withBlobs) const
{
    record.m_position = sqlite3_column_int64(statement, 0);
    int column = 1;
    const size_t fieldCount = m_def.fields.size();
    for (size_t i = 0; i < fieldCount; ++i) {
        const FieldType type = m_def.fields[i].type;
        if (isNumber(type)) {
            record.m_numbers[i] = sqlite3_column_int(statement, column++);
        } else if (isText(type)) {
            store::readText(statement, column++, record.m_texts[i]);
        } else if (withBlobs) {
            record.m_blobs[i] = store::columnBlob(statement, column++);
        } else {
            record.m_blobs[i].clear();
        }
    }
}

// ---------------------------------------------------------------------------
// Reading

StoreStatus FileManager::readByKey(int key, bool clearWhenMissing)
{
    if (key < 0 || key >= int(m_def.keys.size())) {
        setError(StoreError::InvalidKeyLength, QStringLiteral("no such key"));
        return StoreStatus::Failed;
    }
    if (!ensureOpened())
        return StoreStatus::Failed;
    int rc;
    if (server()) {
        rc = server()->readKey(key, m_buffer);
    } else {
        store::LockTurn turn(db(), m_impl->file->path, false);
        const quint32 code = statementCode(SelectKey, key);
        sqlite3_stmt *statement = cached(code);
        const KeyDef &keyDef = m_def.keys[size_t(key)];
        if (!statement) {
            const QStringList columns = store::keyColumns(m_def, key);
            QStringList conditions;
            for (int i = 0; i < columns.size(); ++i)
                conditions.append(quoted(columns[i]) + QLatin1String("=?") + QString::number(i + 1));
            statement = prepare(code, QLatin1String("SELECT ") + selectList(m_def, true) + QLatin1String(" FROM ") +
                                          table() + QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND ")) +
                                          orderBy(columns, false) + QLatin1String(" LIMIT 1"));
            if (!statement)
                return StoreStatus::Failed;
        }
        store::StatementReset reset(statement);
        // Bound texts must live until the row is read (the buffer is overwritten then).
        std::vector<QString> texts;
        for (size_t i = 0; i < keyDef.fields.size(); ++i) {
            const int field = keyDef.fields[i];
            if (isNumber(m_def.fields[size_t(field)].type)) {
                sqlite3_bind_int64(statement, int(i) + 1, m_buffer.m_numbers[size_t(field)]);
                continue;
            }
            texts.reserve(keyDef.fields.size());
            texts.push_back(keyValue(m_def, keyDef, field, m_buffer.m_texts[size_t(field)]).text);
            store::bindText(statement, int(i) + 1, texts.back());
        }
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            readRow(statement, m_buffer, true);
    }
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    if (rc == SQLITE_DONE) {
        setError(StoreError::None, QString());
        if (clearWhenMissing)
            m_buffer.clear();
        return StoreStatus::NotFound;
    }
    if (clearWhenMissing)
        m_buffer.clear();
    return readFailed(rc);
}

StoreStatus FileManager::fetch(int key) { return readByKey(key, true); }

StoreStatus FileManager::tryFetch(int key) { return readByKey(key, false); }

StoreStatus FileManager::fetchPosition(qint64 position)
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (server()) {
        const int rc = server()->readPosition(position, m_buffer);
        if (rc == SQLITE_ROW)
            return StoreStatus::Ok;
        return rc == SQLITE_DONE ? StoreStatus::NotFound : readFailed(rc);
    }
    store::LockTurn turn(db(), m_impl->file->path, false);
    const quint32 code = statementCode(SelectPosition);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        statement = prepare(code, QLatin1String("SELECT ") + selectList(m_def, true) + QLatin1String(" FROM ") +
                                      table() + QLatin1String(" WHERE rowid=?1"));
        if (!statement)
            return StoreStatus::Failed;
    }
    store::StatementReset reset(statement);
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        readRow(statement, m_buffer, true);
        return StoreStatus::Ok;
    }
    if (rc == SQLITE_DONE)
        return StoreStatus::NotFound;
    return readFailed(rc);
}

sqlite3_stmt *FileManager::scanStatement(bool counting, const ScanOptions &options)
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
    const QStringList columns = key >= 0 ? store::keyColumns(m_def, key) : QStringList();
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

int FileManager::bindScan(sqlite3_stmt *statement, const ScanOptions &options, std::vector<QString> &texts) const
{
    const int key = options.key >= 0 && options.key < int(m_def.keys.size()) ? options.key : -1;
    texts.reserve(8);
    int parameter = 1;
    auto bind = [&](const KeyValue &value) {
        if (value.number) {
            sqlite3_bind_int64(statement, parameter++, value.integer);
        } else {
            texts.push_back(value.text);
            store::bindText(statement, parameter++, texts.back());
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

StoreStatus FileManager::scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit)
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (server()) {
        const int rc = server()->scan(options, visit);
        return rc == SQLITE_DONE ? StoreStatus::Ok : readFailed(rc);
    }
    store::LockTurn turn(db(), m_impl->file->path, false);
    sqlite3_stmt *statement = scanStatement(false, options);
    if (!statement)
        return StoreStatus::Failed;
    const bool own = !isCached(statement);
    std::vector<QString> texts;
    bindScan(statement, options, texts);
    Record row(m_def);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        readRow(statement, row, options.withBlobs);
        if (!visit(row)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (own)
        sqlite3_finalize(statement);
    else
        sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        return readFailed(rc);
    return StoreStatus::Ok;
}

qint64 FileManager::count(const ScanOptions &options)
{
    if (!ensureOpened())
        return 0;
    if (server()) {
        qint64 rows = 0;
        const int rc = server()->count(options, &rows);
        if (rc != SQLITE_ROW) {
            readFailed(rc);
            return 0;
        }
        return options.limit >= 0 ? std::min<qint64>(rows, options.limit) : rows;
    }
    store::LockTurn turn(db(), m_impl->file->path, false);
    sqlite3_stmt *statement = scanStatement(true, options);
    if (!statement)
        return 0;
    const bool own = !isCached(statement);
    store::StatementReset reset(own ? nullptr : statement);
    auto finalizeOwn = qScopeGuard([&] {
        if (own)
            sqlite3_finalize(statement);
    });
    std::vector<QString> texts;
    ScanOptions counting = options;
    counting.limit = -1;
    bindScan(statement, counting, texts);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
        readFailed(rc);
        return 0;
    }
    const qint64 rows = sqlite3_column_int64(statement, 0);
    return options.limit >= 0 ? std::min<qint64>(rows, options.limit) : rows;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// insertNumbered's answer when the numbers of a file are used up.
constexpr int kNumbersUsedUp = -1;
const QString kNumbersUsedUpText =
    QStringLiteral("the highest number, 2147483647, is in use, and numbers cannot go higher");

} // namespace

int FileManager::insertNumbered(const Record &record, bool reserving, qint64 *position, qint32 *number)
{
    if (server()) {
        const int rc = server()->insertNumbered(record, reserving, position, number);
        return rc == store::ServerTable::kNumbersUsedUp ? kNumbersUsedUp : rc;
    }
    store::LockTurn turn(db(), m_impl->file->path, true);
    const int key = m_def.autoNumberKey();
    const int autoField = m_def.keys[size_t(key)].fields.front();
    const quint32 code = statementCode(InsertNumbered);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        // The number is found and stored by one statement, so no other
        // connection can take it in between.
        const QString next = QLatin1String("(coalesce(max(") + quoted(m_def.fields[size_t(autoField)].name) +
                             QLatin1String("),0)+1)");
        QStringList columns;
        QStringList values;
        const int fieldCount = int(m_def.fields.size());
        for (int i = 0; i < fieldCount; ++i) {
            columns.append(quoted(m_def.fields[size_t(i)].name));
            values.append(i == autoField ? next : QString(QLatin1Char('?') + QString::number(i + 1)));
        }
        int parameter = fieldCount + 1;
        for (int i = 0; i < fieldCount; ++i) {
            if (!store::hasFoldColumn(m_def, i))
                continue;
            columns.append(quoted(store::foldColumn(m_def.fields[size_t(i)])));
            const QString p = QLatin1Char('?') + QString::number(parameter++);
            // A reserving record keeps its unique key free with a marker that no
            // real text folds to (texts never hold a NUL character).
            values.append(store::foldIsUnique(m_def, i)
                              ? QString(QLatin1String("CASE WHEN ") + p + QLatin1String(" IS NULL THEN char(0)||") +
                                        next + QLatin1String(" ELSE ") + p + QLatin1String(" END"))
                              : p);
        }
        statement = prepare(code, QLatin1String("INSERT INTO ") + table() + QLatin1Char('(') +
                                      columns.join(QLatin1Char(',')) + QLatin1String(") SELECT ") +
                                      values.join(QLatin1Char(',')) + QLatin1String(" FROM ") + table() +
                                      // Numbers are 32-bit: past the highest one no row is added.
                                      QLatin1String(" HAVING coalesce(max(") +
                                      quoted(m_def.fields[size_t(autoField)].name) +
                                      QLatin1String("),0)<2147483647 RETURNING rowid,") +
                                      quoted(m_def.fields[size_t(autoField)].name));
        if (!statement)
            return SQLITE_ERROR;
    }
    BlobWriteTransaction transaction(db(), m_impl->file->schema, hasBlobsWrittenApart(record));
    if (transaction.begun() != SQLITE_OK)
        return transaction.begun();
    store::StatementReset reset(statement);
    std::vector<QString> folds;
    bindRecord(statement, record, folds, reserving);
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

int FileManager::insertPlain(const Record &record, qint64 *position)
{
    if (server())
        return server()->insertPlain(record, position);
    store::LockTurn turn(db(), m_impl->file->path, true);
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
            if (!store::hasFoldColumn(m_def, i))
                continue;
            columns.append(quoted(store::foldColumn(m_def.fields[size_t(i)])));
            values.append(QLatin1Char('?') + QString::number(parameter++));
        }
        statement = prepare(code, QLatin1String("INSERT INTO ") + table() + QLatin1Char('(') +
                                      columns.join(QLatin1Char(',')) + QLatin1String(") VALUES(") +
                                      values.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (!statement)
            return SQLITE_ERROR;
    }
    BlobWriteTransaction transaction(db(), m_impl->file->schema, hasBlobsWrittenApart(record));
    if (transaction.begun() != SQLITE_OK)
        return transaction.begun();
    store::StatementReset reset(statement);
    std::vector<QString> folds;
    bindRecord(statement, record, folds, false);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return transaction.finish(rc);
    *position = sqlite3_last_insert_rowid(db());
    sqlite3_reset(statement);
    return transaction.finish(writeBlobsApart(record, *position));
}

int FileManager::updateRow(const Record &record, qint64 position, bool *found)
{
    if (server())
        return server()->updateRow(record, position, found);
    store::LockTurn turn(db(), m_impl->file->path, true);
    const quint32 code = statementCode(UpdatePosition);
    sqlite3_stmt *statement = cached(code);
    const int fieldCount = int(m_def.fields.size());
    int foldCount = 0;
    for (int i = 0; i < fieldCount; ++i)
        foldCount += store::hasFoldColumn(m_def, i) ? 1 : 0;
    if (!statement) {
        QStringList assignments;
        for (int i = 0; i < fieldCount; ++i)
            assignments.append(quoted(m_def.fields[size_t(i)].name) + QLatin1String("=?") + QString::number(i + 1));
        int parameter = fieldCount + 1;
        for (int i = 0; i < fieldCount; ++i) {
            if (store::hasFoldColumn(m_def, i))
                assignments.append(quoted(store::foldColumn(m_def.fields[size_t(i)])) + QLatin1String("=?") +
                                   QString::number(parameter++));
        }
        statement = prepare(code, QLatin1String("UPDATE ") + table() + QLatin1String(" SET ") +
                                      assignments.join(QLatin1Char(',')) + QLatin1String(" WHERE rowid=?") +
                                      QString::number(parameter));
        if (!statement)
            return SQLITE_ERROR;
    }
    BlobWriteTransaction transaction(db(), m_impl->file->schema, hasBlobsWrittenApart(record));
    if (transaction.begun() != SQLITE_OK)
        return transaction.begun();
    store::StatementReset reset(statement);
    std::vector<QString> folds;
    bindRecord(statement, record, folds, false);
    sqlite3_bind_int64(statement, fieldCount + foldCount + 1, position);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return transaction.finish(rc);
    *found = sqlite3_changes(db()) > 0;
    sqlite3_reset(statement);
    return transaction.finish(*found ? writeBlobsApart(record, position) : SQLITE_OK);
}

int FileManager::deleteRow(qint64 position, bool *found)
{
    if (server())
        return server()->deleteRow(position, found);
    store::LockTurn turn(db(), m_impl->file->path, true);
    const quint32 code = statementCode(DeletePosition);
    sqlite3_stmt *statement = cached(code);
    if (!statement) {
        statement = prepare(code, QLatin1String("DELETE FROM ") + table() + QLatin1String(" WHERE rowid=?1"));
        if (!statement)
            return SQLITE_ERROR;
    }
    store::StatementReset reset(statement);
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return rc;
    *found = sqlite3_changes(db()) > 0;
    return SQLITE_OK;
}

QString FileManager::duplicatedKey(const Record &record, qint64 ownPosition)
{
    QString first;
    for (size_t k = 0; k < m_def.keys.size(); ++k) {
        const KeyDef &key = m_def.keys[k];
        if (!key.unique)
            continue;
        if (first.isEmpty())
            first = QString::fromLatin1(key.description);
        if (server()) {
            if (server()->keyTaken(int(k), record, ownPosition))
                return QString::fromLatin1(key.description);
            continue;
        }
        const quint32 code = statementCode(ProbeKey, int(k));
        sqlite3_stmt *statement = cached(code);
        const QStringList columns = store::keyColumns(m_def, int(k));
        if (!statement) {
            QStringList conditions;
            for (int i = 0; i < columns.size(); ++i)
                conditions.append(quoted(columns[i]) + QLatin1String("=?") + QString::number(i + 1));
            conditions.append(QLatin1String("rowid<>?") + QString::number(columns.size() + 1));
            statement = prepare(code, QLatin1String("SELECT 1 FROM ") + table() + QLatin1String(" WHERE ") +
                                          conditions.join(QLatin1String(" AND ")) + QLatin1String(" LIMIT 1"));
            if (!statement)
                continue;
        }
        store::StatementReset reset(statement);
        std::vector<KeyValue> values;
        values.reserve(key.fields.size());
        for (size_t i = 0; i < key.fields.size(); ++i) {
            values.push_back(keyValue(m_def, key, key.fields[i], record.value(key.fields[i])));
            bindKeyValue(statement, int(i) + 1, values.back());
        }
        sqlite3_bind_int64(statement, int(key.fields.size()) + 1, ownPosition);
        if (sqlite3_step(statement) == SQLITE_ROW)
            return QString::fromLatin1(key.description);
    }
    return first;
}

StoreStatus FileManager::reportWriteFailure(int rc, qint64 ownPosition, bool inserting)
{
    if (isDuplicate(rc)) {
        const QString text = errorTextOf(rc);
        setError(StoreError::None, text);
        const QString key = duplicatedKey(m_buffer, ownPosition);
        ErrorManager::instance().throwMessage(Msg::DuplicateKey,
                                              {QString::fromLatin1(m_def.messageName), text, key, key});
        return StoreStatus::Duplicate;
    }
    messageFor(rc, inserting ? Msg::AddError : Msg::PutError);
    return StoreStatus::Failed;
}

StoreStatus FileManager::numberingFailed(int rc, bool nameKey)
{
    const int key = m_def.autoNumberKey();
    QString text;
    if (rc == kNumbersUsedUp) {
        text = kNumbersUsedUpText;
        setError(StoreError::None, text);
        nameKey = true;
    } else {
        text = errorTextOf(rc);
        setError(errorOf(rc), text);
        nameKey = nameKey && isDuplicate(rc);
    }
    const QString keyName = nameKey ? QString::fromLatin1(m_def.keys[size_t(key)].description) : QString();
    const MessageButton answer = ErrorManager::instance().throwMessage(
        Msg::RetryAutoInc, {QString::fromLatin1(m_def.messageName), text, keyName, keyName});
    return answer == MessageButton::Yes ? StoreStatus::Ok : StoreStatus::Failed;
}

StoreStatus FileManager::reserveNumber()
{
    const int key = m_def.autoNumberKey();
    const int autoField = m_def.keys[size_t(key)].fields.front();
    for (;;) {
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 3; ++attempt) {
            qint64 position = 0;
            qint32 number = 0;
            rc = insertNumbered(m_buffer, true, &position, &number);
            if (rc == SQLITE_OK) {
                m_buffer.setNumber(autoField, number);
                m_buffer.setPosition(position);
                m_reservedPosition = position;
                return StoreStatus::Ok;
            }
        }
        if (numberingFailed(rc, true) != StoreStatus::Ok)
            return StoreStatus::Failed;
    }
}

void FileManager::removeLeftReservations()
{
    // Not inside another's transaction: a roll-back would bring the records back unseen.
    if (m_leftReservations.empty() || !m_opened || isDamaged() ||
        (server() ? server()->link().inTransaction() : !sqlite3_get_autocommit(db())))
        return;
    std::vector<qint64> still;
    for (qint64 position : m_leftReservations) {
        bool found = false;
        if (deleteRow(position, &found) != SQLITE_OK)
            still.push_back(position);
    }
    m_leftReservations = std::move(still);
}

StoreStatus FileManager::primeForInsert()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (hasReservation())
        dropReservation(); // a new insert gives up the number of the one before
    removeLeftReservations();
    m_buffer.clear();
    if (&m_def.table() == &tableDef(TableId::Events))
        m_buffer.setNumber(Eve::DATE, storeToday());
    if (refuseDamaged(Msg::AddError))
        return StoreStatus::Failed;
    if (m_def.autoNumberKey() < 0)
        return StoreStatus::Ok;
    return reserveNumber();
}

StoreStatus FileManager::insert()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (refuseDamaged(Msg::AddError))
        return StoreStatus::Failed;
    removeLeftReservations();
    const int key = m_def.autoNumberKey();
    if (hasReservation()) {
        bool found = false;
        const qint64 reserved = m_reservedPosition;
        const int rc = updateRow(m_buffer, reserved, &found);
        if (rc != SQLITE_OK)
            return reportWriteFailure(rc, reserved, true);
        m_reservedPosition = 0;
        if (found) {
            m_buffer.setPosition(reserved);
            return StoreStatus::Ok;
        }
        // The reserved record was removed by another window or program. The
        // record is added afresh under its number while that number is free;
        // it never takes the place of a record added meanwhile.
        m_buffer.setPosition(0);
        qint64 position = 0;
        const int added = insertPlain(m_buffer, &position);
        if (added == SQLITE_OK) {
            m_buffer.setPosition(position);
            return StoreStatus::Ok;
        }
        if (isDuplicate(added) && key >= 0 &&
            duplicatedKey(m_buffer, 0) == QLatin1String(m_def.keys[size_t(key)].description)) {
            setError(StoreError::None,
                     QStringLiteral("the number reserved for this record was removed and given to another record"));
            ErrorManager::instance().throwMessage(Msg::AddError,
                                                  {QString::fromLatin1(m_def.messageName), m_lastErrorText, {}, {}});
            return StoreStatus::Failed;
        }
        return reportWriteFailure(added, 0, true);
    }
    if (key >= 0 && m_buffer.number(m_def.keys[size_t(key)].fields.front()) == 0) {
        const int autoField = m_def.keys[size_t(key)].fields.front();
        for (;;) {
            int rc = SQLITE_OK;
            for (int attempt = 0; attempt < 3; ++attempt) {
                qint64 position = 0;
                qint32 number = 0;
                rc = insertNumbered(m_buffer, false, &position, &number);
                if (rc == SQLITE_OK) {
                    m_buffer.setNumber(autoField, number);
                    m_buffer.setPosition(position);
                    return StoreStatus::Ok;
                }
                if (isDuplicate(rc))
                    return reportWriteFailure(rc, 0, true); // another unique key: numbering again cannot help
            }
            if (numberingFailed(rc, false) != StoreStatus::Ok)
                return StoreStatus::Failed;
        }
    }
    qint64 position = 0;
    const int rc = insertPlain(m_buffer, &position);
    if (rc != SQLITE_OK)
        return reportWriteFailure(rc, 0, true);
    m_buffer.setPosition(position);
    return StoreStatus::Ok;
}

StoreStatus FileManager::update()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    const QString name = QString::fromLatin1(m_def.messageName);
    if (refuseDamaged(Msg::PutError))
        return StoreStatus::Failed;
    removeLeftReservations();
    if (m_buffer.position() == 0) {
        setError(StoreError::None, QStringLiteral("Record Not Available"));
        ErrorManager::instance().throwMessage(Msg::PutError, {name, m_lastErrorText, {}, {}});
        return StoreStatus::Failed;
    }
    bool found = false;
    const int rc = updateRow(m_buffer, m_buffer.position(), &found);
    if (rc != SQLITE_OK)
        return reportWriteFailure(rc, m_buffer.position(), false);
    if (!found) {
        // Positions are never given twice: the record read has been deleted.
        setError(StoreError::None, QStringLiteral("Record Not Found"));
        ErrorManager::instance().throwMessage(Msg::PutError, {name, m_lastErrorText, {}, {}});
        return StoreStatus::NotFound;
    }
    return StoreStatus::Ok;
}

void FileManager::dropReservation()
{
    if (!hasReservation() || !m_opened)
        return;
    bool found = false;
    if (isDamaged() || deleteRow(m_reservedPosition, &found) != SQLITE_OK) {
        qCWarning(lcStore) << "could not remove the reserved record of" << m_def.messageName << errorTextOf(SQLITE_ERROR);
        m_leftReservations.push_back(m_reservedPosition); // removed at the next chance
    }
    if (m_buffer.position() == m_reservedPosition)
        m_buffer.setPosition(0);
    m_reservedPosition = 0;
}

StoreStatus FileManager::cancelInsert()
{
    if (!hasReservation())
        return StoreStatus::Ok;
    if (!ensureOpened())
        return StoreStatus::Failed;
    const qint64 reserved = m_reservedPosition;
    if (m_buffer.position() == reserved)
        m_buffer.setPosition(0);
    m_reservedPosition = 0;
    if (refuseDamaged(Msg::DeleteError))
        return StoreStatus::Failed;
    bool found = false;
    const int rc = deleteRow(reserved, &found);
    if (rc != SQLITE_OK) {
        // The insert is abandoned all the same; its record goes at the next chance.
        m_leftReservations.push_back(reserved);
        messageFor(rc, Msg::DeleteError);
        return StoreStatus::Failed;
    }
    removeLeftReservations();
    return StoreStatus::Ok;
}

StoreStatus FileManager::deleteCurrent()
{
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (refuseDamaged(Msg::ConfirmCancel))
        return StoreStatus::Failed;
    const qint64 position = m_buffer.position();
    if (position == 0) {
        setError(StoreError::None, QStringLiteral("Record Not Available"));
        return StoreStatus::NotFound;
    }
    bool found = false;
    const int rc = deleteRow(position, &found);
    if (rc != SQLITE_OK) {
        setError(errorOf(rc), errorTextOf(rc));
        if (store::isDamage(rc) && m_impl->file->damage.isEmpty())
            m_impl->file->damage = m_lastErrorText;
        return StoreStatus::Failed;
    }
    if (position == m_reservedPosition)
        m_reservedPosition = 0;
    m_buffer.setPosition(0);
    if (!found) {
        // Positions are never given twice: the record read has been deleted.
        setError(StoreError::None, QStringLiteral("Record Not Found"));
        return StoreStatus::NotFound;
    }
    return StoreStatus::Ok;
}

} // namespace trelvane
