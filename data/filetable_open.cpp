/*
 * Opening attaches the table's file to the context's connection, runs check() on it, and for a
 * writer turns a file from an earlier build into one that never gives positions twice; the journal
 * settings are applied only after that. check() reports its findings as an Outcome, and its
 * reusesPositions flag is what tells attachChecked() to call keepPositions(). Any failure after
 * the attach detaches the file again, so the connection never keeps a file that failed its checks.
 * createFile() and rebuildKeys() each attach the file, change it in one transaction and detach it
 * again. After each attach, the connection's busy wait goes back to kLockWaitMs.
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
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

// Opening a table's file: attaching it, checking it against the table's
// layout, keeping the positions of files made by an earlier build, creating
// a new file and rebuilding its keys.

namespace trelvane::store {

namespace {

// Page size of a new file whose records hold blobs: a 50 MB picture then
// takes hundreds of pages instead of thousands.
constexpr int kBlobFilePageSize = 65536;

// Returned by an open for writing when SQLite attached the schema read-only.
const QString kReadOnlyText = QStringLiteral("write access to the file was refused");

// Whether this user may make files in `directory` (a journal beside a data
// file is such a file); the system's reason when not.
bool directoryWritable(const QString &directory, QString *reason)
{
    // Making an entry in a directory needs both write and search permission on it.
    if (::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0)
        return true;
    *reason = qt_error_string(errno);
    return false;
}

} // namespace

// A default Outcome means success with an empty text; `{error, text}` builds a failure.
struct FileTable::Outcome {
    StoreError error = StoreError::None;
    QString text;
    // The file was made by an earlier build: its record positions can be given again.
    bool reusesPositions = false;
    bool ok() const { return error == StoreError::None; }
};

namespace {

// A template, so it can take the private FileTable::Outcome without naming that type.
template <typename Outcome> StoreError answer(const Outcome &outcome, QString *text)
{
    *text = outcome.text;
    return outcome.error;
}

} // namespace

// `text` is always overwritten: it is empty on success.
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
    // A missing directory and a missing file are told apart, so the caller can report which one is
    // absent.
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
    // The attach happens inside this turn, and the turn lasts until the function returns.
    LockTurn turn(database(), file.path, false);
    const AttachResult attached = m_context.m_impl->attach(file, write ? "rw" : "ro", lockWaitMs);
    sqlite3 *db = database();
    if (attached.rc != SQLITE_OK) {
        // The attach waited up to lockWaitMs. The connection goes back to the usual wait even when
        // the attach failed.
        if (db)
            setBusyWait(db, kLockWaitMs);
        const StoreError error =
            (attached.rc & 0xff) == SQLITE_CANTOPEN ? StoreError::FileSystem : errorFor(nullptr, attached.rc);
        return {error, attached.text};
    }
    Outcome outcome = check();
    const QByteArray schemaName = file.schema.toUtf8();
    // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 for an unknown schema, and
    // only 1 is refused here.
    if (outcome.ok() && write && sqlite3_db_readonly(db, schemaName.constData()) == 1)
        outcome = {StoreError::AccessDenied, kReadOnlyText};
    // A read-only open leaves the old table as it is. Only a writer converts it.
    if (outcome.ok() && write && outcome.reusesPositions)
        outcome = keepPositions();
    setBusyWait(db, kLockWaitMs);
    // Detaching on every failure keeps a file that failed its checks, or could not be converted,
    // off the connection.
    if (!outcome.ok()) {
        m_context.m_impl->detach(file);
        return outcome;
    }
    // A rollback journal with full syncs: a transaction over several files
    // then commits atomically.
    const QString prefix = QLatin1String("PRAGMA ") + quoted(file.schema) + QLatin1Char('.');
    // A failure here is only logged: the file stays attached with whatever journal it had.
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
    // A failure never reads as success: an rc that errorFor maps to None still becomes FileSystem.
    // A transaction left open is rolled back.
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
    // The table's SQL is read again under the write lock, because the file may have changed since
    // check() read it.
    rc = query(
        db, QLatin1String("SELECT sql FROM ") + prefix + QLatin1String("sqlite_schema WHERE type='table' AND name=?1"),
        {name}, [&](sqlite3_stmt *row) {
            still = !columnText(row, 0).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        });
    if (rc != SQLITE_DONE)
        return failed(rc);
    if (still) {
        const QString columns = columnList(m_def);
        // The rows are copied with their rowid written into kPositionColumn, so each record keeps
        // its position. The old table is then dropped and the copy takes its name.
        QStringList statements{
            createTableStatement(m_def, schema, copy),
            QLatin1String("INSERT INTO ") + prefix + quoted(copy) + QLatin1Char('(') + quoted(kPositionColumn) +
                QLatin1Char(',') + columns + QLatin1String(") SELECT rowid,") + columns + QLatin1String(" FROM ") +
                prefix + quoted(name),
            QLatin1String("DROP TABLE ") + prefix + quoted(name),
            QLatin1String("ALTER TABLE ") + prefix + quoted(copy) + QLatin1String(" RENAME TO ") + quoted(name),
            QLatin1String("UPDATE ") + prefix + quoted(kLayoutTable) + QLatin1String(" SET version=") +
                QString::number(kStorageVersion)};
        // DROP TABLE removed the old indexes along with the table, so every key is created again
        // on the renamed table.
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

    // Unlike the lambda in keepPositions(), this one never rolls back: check() opens no
    // transaction.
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
    // A file with no schema objects is reported as FileNotFound rather than as another layout.
    if (objects.empty())
        return {StoreError::FileNotFound, QStringLiteral("the file is empty")};
    // `tables` holds lowercased names, so the record table is matched case-insensitively.
    if (!tables.contains(QString::fromLatin1(kLayoutTable)) || !tables.contains(table.toLower()))
        return {StoreError::LayoutDiffers, QStringLiteral("the file holds another record layout")};

    bool sameLayout = false;
    // With no row, sameLayout stays false and the file counts as another layout. With several
    // rows, the last one read decides.
    rc = query(db, QLatin1String("SELECT fields FROM ") + schema + QLatin1Char('.') + quoted(kLayoutTable), {},
               [&](sqlite3_stmt *s) { sameLayout = columnText(s, 0) == m_layout; });
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (!sameLayout)
        return {StoreError::LayoutDiffers,
                QStringLiteral("the record layout in the file differs from the declared one")};

    // The columns of the table: one per field, plus the folded copies.
    QStringList columns;
    // The schema is passed as the second argument, so the table is looked up in this file only.
    rc = query(db, QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2)"), {table, schemaName},
               [&](sqlite3_stmt *s) { columns.append(columnText(s, 0).toLower()); });
    if (rc != SQLITE_DONE)
        return failure(rc);
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef &field = def.fields[i];
        if (!columns.contains(QString::fromLatin1(field.name).toLower())) {
            // A missing memo field gets its own error. Any other missing field counts as another
            // layout.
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
        // Objects are assigned to tables by tbl_name, so an index or trigger on the record table
        // counts as its own.
        const bool ownTable = object.table.compare(table, Qt::CaseInsensitive) == 0;
        bool known = false;
        if (object.type == QLatin1String("table")) {
            // sqlite_sequence is the table SQLite keeps for AUTOINCREMENT tables.
            known = object.name == QLatin1String(kLayoutTable) || object.name == QLatin1String("sqlite_sequence") ||
                    ownTable;
            if (ownTable)
                reusesPositions = !object.sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        } else if (object.type == QLatin1String("index") && ownTable) {
            // sqlite_autoindex_ indexes are the ones SQLite makes for UNIQUE and PRIMARY KEY
            // constraints. Any other index must carry a key's name.
            known = object.name.startsWith(QLatin1String("sqlite_autoindex_")) ||
                    std::any_of(def.keys.begin(), def.keys.end(), [&](const KeyDef &key) {
                        return object.name.compare(QLatin1String(key.name), Qt::CaseInsensitive) == 0;
                    });
        }
        // Example: a trigger on the record table leaves `known` false and yields LayoutDiffers, as
        // does a view or an index on another table.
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
        // A missing index, a mismatch in uniqueness or a partial index gives KeysMustBeRebuilt,
        // which rebuildKeys() can repair. It is not reported as another layout.
        if (found == indexes.end() || found->unique != key.unique || found->partial)
            return {StoreError::KeysMustBeRebuilt, damaged};
        QStringList indexed;
        bool plain = true;
        // `key = 1` keeps only the indexed columns and leaves out the trailing rowid, and seqno
        // keeps their order.
        rc = query(db,
                   QStringLiteral("SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 "
                                  "ORDER BY seqno"),
                   {found->name, schemaName}, [&](sqlite3_stmt *s) {
                       indexed.append(columnText(s, 0).toLower());
                       // A key column counts only when it is ascending and uses BINARY collation.
                       plain = plain && sqlite3_column_int(s, 1) == 0 &&
                               columnText(s, 2).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0;
                   });
        if (rc != SQLITE_DONE)
            return failure(rc);
        QStringList expected;
        for (const QString &column : keyColumns(def, int(k)))
            expected.append(column.toLower());
        // The order matters: an index on (b, a) where the key expects (a, b) must be rebuilt.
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
    // The directory is checked before any attach, so the error reported is the real cause.
    if (!directoryWritable(QFileInfo(file.path).absolutePath(), &reason))
        return {StoreError::AccessDenied, reason}; // the real cause, not the failed read-only try that follows it
    // Dossiers are for this user alone: the file is made with no access for
    // others (SQLite would follow the umask), and SQLite gives its journal
    // the file's own mode. A file another program made first keeps its mode.
    const QByteArray nativePath = QFile::encodeName(file.path);
    // O_EXCL never touches an existing file, so `made` is non-negative only when this call created
    // the file.
    const int made = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0)
        ::close(made);
    // A file this call made and could not fill goes again, as if never made.
    auto removeMade = [&] {
        struct stat info;
        if (made >= 0 && ::stat(nativePath.constData(), &info) == 0 && info.st_size == 0)
            ::unlink(nativePath.constData());
    };
    // "rwc" lets SQLite create the file when the open() above did not.
    const AttachResult attached = m_context.m_impl->attach(file, "rwc", kRecoverWaitMs);
    sqlite3 *db = database();
    if (attached.rc != SQLITE_OK) {
        if (db)
            setBusyWait(db, kLockWaitMs);
        removeMade();
        return {errorFor(nullptr, attached.rc), attached.text};
    }
    const QString schema = quoted(file.schema);
    // On any failure the transaction is rolled back, the busy wait reset, the file detached and a
    // file this call made removed.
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
    // Only files whose records hold a blob get the larger page size.
    if (holdsBlobs) {
        rc = exec(db, QLatin1String("PRAGMA ") + schema + QLatin1String(".page_size=") +
                          QString::number(kBlobFilePageSize));
        if (rc != SQLITE_OK)
            return failed(rc);
    }
    // BEGIN IMMEDIATE takes the write lock before the count, so no other writer can fill the file
    // between the count and the CREATE statements.
    rc = exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    if (rc != SQLITE_OK)
        return failed(rc);
    // Another program may have created the file in the meantime.
    int existing = 0;
    rc = query(db, QLatin1String("SELECT count(*) FROM ") + schema + QLatin1String(".sqlite_schema"), {},
               [&](sqlite3_stmt *row) { existing = sqlite3_column_int(row, 0); });
    if (rc != SQLITE_DONE)
        return failed(rc);
    // A file that already holds objects is left as it is and still reports success. open() checks
    // it later.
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
    // The new file is detached again: using it takes a separate open().
    m_context.m_impl->detach(file);
    return {};
}

StoreError FileTable::rebuildKeys(QString *text)
{
    FileState &file = fileState();
    // Rebuilding attaches the file for writing with the recovery wait.
    const AttachResult attached = m_context.m_impl->attach(file, "rw", kRecoverWaitMs);
    sqlite3 *db = database();
    if (attached.rc != SQLITE_OK) {
        if (db)
            setBusyWait(db, kLockWaitMs);
        *text = attached.text;
        return errorFor(nullptr, attached.rc);
    }
    int rc = exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    // The loop stops at the first failure, and the transaction is rolled back below.
    for (size_t k = 0; rc == SQLITE_OK && k < m_def.keys.size(); ++k) {
        // IF EXISTS lets a missing index be created without an error.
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
    // The busy wait is reset and the file detached whether the rebuild succeeded or not.
    setBusyWait(db, kLockWaitMs);
    m_context.m_impl->detach(file);
    return error;
}
} // namespace trelvane::store
