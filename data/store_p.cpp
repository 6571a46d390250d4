/*
 * Builds the SQL that lays a table definition out in an SQLite file (a layout row, the data table
 * with its fold copy columns, and one index per key), and wraps the SQLite calls the managers
 * share: statements, write transactions and the mapping of result codes onto store errors. Lock
 * waits work in two parts. setBusyWait installs a handler that retries every millisecond and, on a
 * wait's first try, marks the thread's innermost LockTurn by taking a shared lock on one byte past
 * SQLite's range. A writing LockTurn, built before its operation, yields to marks held by other
 * processes for at most kLockWaitMs. Turns nest per thread through a thread-local pointer that
 * each destructor restores, so they must end in reverse order of creation.
 */
#include "data/store_p.h"

#include <QStringList>
#include <QtGlobal>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace trelvane::store {

bool tableNamed(const char *TableDef::*name, const QString &value, TableId *id)
{
    for (int i = 0; i < TableCount; ++i) {
        const TableDef &def = tableDef(TableId(i));
        if (!def.isAlias() && value == QLatin1String(def.*name)) {
            *id = TableId(i);
            return true;
        }
    }
    return false;
}

namespace {

// The byte a waiting process marks: far beyond SQLite's lock bytes (which
// start at 0x40000000 and span 512 bytes).
constexpr off_t kTurnByte = 0x40000000 + 0x10000;

// Innermost turn of this thread: each LockTurn puts itself here and its destructor puts back the
// turn it replaced, so markWaiting finds the operation the busy handler runs under.
thread_local LockTurn *t_currentTurn = nullptr;

// One descriptor per file for the process's life: closing a descriptor of a
// file would drop every lock the process holds on it, SQLite's included.
int turnDescriptor(const QString &path)
{
    // Static and guarded because threads of one process may ask for the same file at once and must
    // share its single descriptor.
    static QMutex mutex;
    static QHash<QString, int> descriptors;
    QMutexLocker lock(&mutex);
    const auto found = descriptors.constFind(path);
    if (found != descriptors.constEnd())
        return *found;
    // Read access is enough for a shared lock and for probing; the path is encoded with the
    // platform's file-name encoding.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A failed open is not cached, so the next call tries again; callers treat a negative
    // descriptor as no turn.
    if (fd >= 0)
        descriptors.insert(path, fd);
    return fd;
}

// With F_OFD_SETLK the call fails at once instead of waiting when another open file description
// holds a conflicting lock on the byte.
bool turnLock(int fd, short type, int command)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kTurnByte;
    lock.l_len = 1;
    return ::fcntl(fd, command, &lock) == 0;
}

bool othersWaiting(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kTurnByte;
    probe.l_len = 1;
    // l_type comes back F_UNLCK when nothing conflicts; a write-lock probe conflicts with another
    // description's shared mark, but marks taken through this process's own shared descriptor
    // never conflict with it, so a process never waits for its own threads.
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

LockTurn::LockTurn(sqlite3 *db, const QString &path, bool writing)
    : m_path(path)
    , m_previous(t_currentTurn)
{
    // Only a write outside a transaction yields: inside one, this connection may already hold the
    // lock the others wait for, and waiting would only delay them.
    if (writing && sqlite3_get_autocommit(db)) {
        const int fd = turnDescriptor(path);
        if (fd >= 0 && othersWaiting(fd)) {
            // The deadline is fixed before polling, so the writer yields at most kLockWaitMs (2000
            // ms) even when new marks keep appearing; the marks are checked every 200
            // microseconds.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
            while (othersWaiting(fd) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    t_currentTurn = this;
}

LockTurn::~LockTurn()
{
    // Only a turn whose busy handler marked the file holds a lock to drop; the descriptor itself
    // stays open in the shared table.
    if (m_marked >= 0)
        turnLock(m_marked, F_UNLCK, F_OFD_SETLK);
    t_currentTurn = m_previous;
}

void LockTurn::markWaiting()
{
    LockTurn *turn = t_currentTurn;
    // A busy wait outside any turn marks nothing, and a turn already marked is not marked twice
    // when several of its statements wait.
    if (!turn || turn->m_marked >= 0)
        return;
    const int fd = turnDescriptor(turn->m_path);
    // If the shared lock cannot be taken, the turn stays unmarked and the wait goes on without
    // being announced.
    if (fd >= 0 && turnLock(fd, F_RDLCK, F_OFD_SETLK))
        turn->m_marked = fd;
}

namespace {

// The wait of one busy connection, in milliseconds, kept in the handler's
// argument; the start of the wait is kept per thread (one lock wait at a time).
int waitForLock(void *argument, int attempt)
{
    using Clock = std::chrono::steady_clock;
    // Reset on every first try (attempt 0), so it holds only the start of the wait in progress on
    // this thread.
    thread_local Clock::time_point started;
    // The limit travels as the pointer's integer value: setBusyWait stores 2000 as the pointer
    // value 2000, read back here as 2000 ms.
    const auto limit = std::chrono::milliseconds(reinterpret_cast<quintptr>(argument));
    if (attempt == 0) {
        started = Clock::now();
        LockTurn::markWaiting();
    }
    // Answering 0 makes SQLite give up with SQLITE_BUSY; answering 1 makes it retry, here after a
    // 1 ms sleep, so a 2000 ms limit allows roughly 2000 retries.
    if (Clock::now() - started >= limit)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

} // namespace

void setBusyWait(sqlite3 *db, int milliseconds)
{
    // Zero or a negative wait removes any handler, so a locked file fails at once with
    // SQLITE_BUSY.
    if (milliseconds <= 0)
        sqlite3_busy_handler(db, nullptr, nullptr);
    else
        sqlite3_busy_handler(db, waitForLock, reinterpret_cast<void *>(quintptr(milliseconds)));
}

QString quoted(const QString &name)
{
    QString escaped = name;
    // Doubling each embedded double quote keeps the name one identifier: a"b becomes "a""b".
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString quoted(const char *name) { return quoted(QString::fromLatin1(name)); }

QString tableName(const FileManager &file)
{
    if (file.schema().isEmpty()) // on the server
        return quoted(file.def().sqlTable);
    return quoted(file.schema()) + QLatin1Char('.') + quoted(file.def().sqlTable);
}

namespace {

// Upper-case type names for the layout text; "?" only appears for a value outside the enum.
const char *typeName(FieldType type)
{
    switch (type) {
    case FieldType::Long:
        return "LONG";
    case FieldType::Date:
        return "DATE";
    case FieldType::Time:
        return "TIME";
    case FieldType::String:
        return "STRING";
    case FieldType::CString:
        return "CSTRING";
    case FieldType::Memo:
        return "MEMO";
    case FieldType::Blob:
        return "BLOB";
    }
    return "?";
}

// Dates and times are stored as integers like Long, and all three text kinds as TEXT; every column
// is NOT NULL with a zero, empty-text or empty-blob default, matching bindBlob's empty blob.
QString columnDefinition(const FieldDef &field)
{
    switch (field.type) {
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time:
        return quoted(field.name) + QLatin1String(" INTEGER NOT NULL DEFAULT 0");
    case FieldType::String:
    case FieldType::CString:
    case FieldType::Memo:
        return quoted(field.name) + QLatin1String(" TEXT NOT NULL DEFAULT ''");
    case FieldType::Blob:
        return quoted(field.name) + QLatin1String(" BLOB NOT NULL DEFAULT x''");
    }
    return QString();
}

} // namespace

QString layoutText(const TableDef &def)
{
    QStringList parts;
    for (const FieldDef &field : def.fields) {
        // A field named name of type String and width 30 gives NAME STRING(30); a width of 0 or
        // less adds no parentheses, and parts follow field order, so reordering fields changes the
        // text.
        QString part = QString::fromLatin1(field.name).toUpper() + QLatin1Char(' ') + QLatin1String(typeName(field.type));
        if (field.width > 0)
            part += QLatin1Char('(') + QString::number(field.width) + QLatin1Char(')');
        parts.append(part);
    }
    return parts.join(QLatin1Char(';'));
}

bool hasFoldColumn(const TableDef &def, int field)
{
    const FieldType type = def.fields[size_t(field)].type;
    // Only text fields get a fold copy; other types in a case-insensitive key are compared on
    // their own column.
    if (type != FieldType::String && type != FieldType::CString && type != FieldType::Memo)
        return false;
    // One case-insensitive key naming the field is enough, whether or not that key is unique.
    for (const KeyDef &key : def.keys) {
        if (!key.noCase)
            continue;
        for (int component : key.fields) {
            if (component == field)
                return true;
        }
    }
    return false;
}

bool foldIsUnique(const TableDef &def, int field)
{
    for (const KeyDef &key : def.keys) {
        // Auto-numbered keys are skipped, so a fold used only by such keys does not count as
        // unique.
        if (!key.noCase || !key.unique || key.autoNumber)
            continue;
        for (int component : key.fields) {
            if (component == field)
                return true;
        }
    }
    return false;
}

QString foldColumn(const FieldDef &field) { return QLatin1String("fold_") + QString::fromLatin1(field.name); }

QStringList keyColumns(const TableDef &def, int key)
{
    QStringList columns;
    const KeyDef &k = def.keys[size_t(key)];
    for (int field : k.fields) {
        const FieldDef &f = def.fields[size_t(field)];
        // A noCase key compares its text components on their fold_ copy and the rest on the field
        // itself, e.g. a noCase key over a String Surname and a Long Born gives fold_Surname,
        // Born.
        columns.append(k.noCase && hasFoldColumn(def, field) ? foldColumn(f) : QString::fromLatin1(f.name));
    }
    return columns;
}

QString createIndexStatement(const TableDef &def, int key, const QString &schema)
{
    const KeyDef &k = def.keys[size_t(key)];
    QStringList columns;
    for (const QString &column : keyColumns(def, key))
        columns.append(quoted(column));
    // The index name is schema-qualified while the table after ON is not, as SQLite requires; the
    // index lands in the same attached file as its table.
    return QLatin1String(k.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + quoted(schema) + QLatin1Char('.') +
           quoted(k.name) + QLatin1String(" ON ") + quoted(def.sqlTable) + QLatin1Char('(') +
           columns.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString createTableStatement(const TableDef &def, const QString &schema, const QString &name)
{
    QStringList columns;
    // Positions never given twice: a window holding a deleted record's
    // position can never reach a record added after it.
    columns.append(quoted(kPositionColumn) + QLatin1String(" INTEGER PRIMARY KEY AUTOINCREMENT"));
    // Columns follow in the order position, fields, fold copies; columnList gives the same field
    // and fold order without the position.
    for (const FieldDef &field : def.fields)
        columns.append(columnDefinition(field));
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (hasFoldColumn(def, int(i)))
            columns.append(quoted(foldColumn(def.fields[i])) + QLatin1String(" TEXT NOT NULL DEFAULT ''"));
    }
    return QLatin1String("CREATE TABLE ") + quoted(schema) + QLatin1Char('.') + quoted(name) + QLatin1Char('(') +
           columns.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Leaves out the position column, so an insert naming these columns lets SQLite assign the next
// position.
QString columnList(const TableDef &def)
{
    QStringList columns;
    for (const FieldDef &field : def.fields)
        columns.append(quoted(field.name));
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (hasFoldColumn(def, int(i)))
            columns.append(quoted(foldColumn(def.fields[i])));
    }
    return columns.join(QLatin1Char(','));
}

QStringList createStatements(const TableDef &def, const QString &schema)
{
    const QString prefix = quoted(schema) + QLatin1Char('.');
    QStringList statements;
    // Creation order: layout table, its single row, the data table, then one index per key in key
    // order.
    statements.append(QLatin1String("CREATE TABLE ") + prefix + quoted(kLayoutTable) +
                      QLatin1String("(label TEXT NOT NULL, fields TEXT NOT NULL, version INTEGER NOT NULL)"));
    // The values are fixed texts of the program's own layouts; quote them as SQL literals.
    QString fields = layoutText(def);
    fields.replace(QLatin1Char('\''), QLatin1String("''"));
    QString label = QString::fromLatin1(def.table().label);
    label.replace(QLatin1Char('\''), QLatin1String("''"));
    // A label a'b is written as the literal 'a''b'; the version is written as a bare number.
    statements.append(QLatin1String("INSERT INTO ") + prefix + quoted(kLayoutTable) + QLatin1String(" VALUES('") +
                      label + QLatin1String("','") + fields + QLatin1String("',") +
                      QString::number(kStorageVersion) + QLatin1Char(')'));
    statements.append(createTableStatement(def, schema, QString::fromLatin1(def.sqlTable)));
    for (size_t k = 0; k < def.keys.size(); ++k)
        statements.append(createIndexStatement(def, int(k), schema));
    return statements;
}

StoreError errorFor(sqlite3 *db, int rc)
{
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ (266) & 0xff is
    // SQLITE_IOERR (10).
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return StoreError::None;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return StoreError::InvalidFile;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StoreError::AccessDenied;
    default:
        break;
    }
    Q_UNUSED(db);
    // Every other failure, such as an I/O error or a full disk, counts as a file-system error.
    return StoreError::FileSystem;
}

QString errorTextFor(sqlite3 *db, int rc)
{
    const int primary = rc & 0xff;
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL) && db) {
        // An operating-system failure: the system's own text.
        const int systemError = sqlite3_system_errno(db);
        // An errno of 0 means SQLite recorded no system error, so its own message is used instead.
        if (systemError != 0)
            return qt_error_string(systemError);
    }
    // sqlite3_errmsg describes the connection's latest failure, so it is used only when that
    // failure is rc; otherwise the generic text of the code is used.
    if (db && sqlite3_errcode(db) == rc)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

int exec(sqlite3 *db, const QString &sql)
{
    // Runs each statement of the text in turn and stops at the first failure; with no callback,
    // result rows are discarded.
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

int lockForWrite(sqlite3 *db, const QString &schema)
{
    // A write that changes nothing still takes the file's write lock.
    return exec(db, QLatin1String("UPDATE ") + quoted(schema) + QLatin1Char('.') + quoted(kLayoutTable) +
                        QLatin1String(" SET version=version WHERE 0"));
}

int beginWrite(sqlite3 *db, const QString &schema)
{
    // A plain BEGIN is deferred and locks nothing; the empty update that follows takes the write
    // lock at once.
    int rc = exec(db, QStringLiteral("BEGIN"));
    if (rc != SQLITE_OK)
        return rc;
    rc = lockForWrite(db, schema);
    if (rc != SQLITE_OK)
        exec(db, QStringLiteral("ROLLBACK"));
    return rc;
}

int query(sqlite3 *db, const QString &sql, const QStringList &parameters,
          const std::function<void(sqlite3_stmt *)> &row)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // Only the first statement of the text is prepared.
    int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (rc == SQLITE_OK) {
        for (int i = 0; i < parameters.size(); ++i)
            bindText(statement, i + 1, parameters[i]);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
    }
    // Also reached when prepare failed, with a null statement, which finalize ignores; rc then
    // keeps prepare's code.
    sqlite3_finalize(statement);
    return rc;
}

} // namespace trelvane::store
