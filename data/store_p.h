#pragma once
// Internals shared by the store's managers: how a layout maps onto an SQLite
// table, statement handling and the mapping of SQLite results onto the
// store's error codes. Not part of the store's interface.

#include "data/filemanager.h"
#include "data/tables.h"

#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace trelvane::store {

// Name of the metadata table every data file holds beside its table.
inline constexpr const char *kLayoutTable = "trelvane_layout";
// Version of the way layouts are stored in a file (columns, fold copies,
// indexes). 2: the record position is a column of its own whose values are
// never given twice (files of version 1 are brought to it when opened for writing).
inline constexpr int kStorageVersion = 2;
// The column holding a record's position (the row id).
inline constexpr const char *kPositionColumn = "record_position";

// Busy waits, in milliseconds: the transactions' lock wait and the open's
// lock recovery wait ("Recover=10").
inline constexpr int kLockWaitMs = 2000;
inline constexpr int kRecoverWaitMs = 10000;

// Sets how long the connection waits for a file another connection has
// locked. Unlike SQLite's own timeout, which sleeps ever longer between
// tries and so loses the lock again and again to a process that writes
// without pause, it tries again every millisecond until the wait is over.
void setBusyWait(sqlite3 *db, int milliseconds);

// Fair turns at a file's lock between processes. A process that writes
// without pause takes a file's lock again microseconds after letting it go,
// so another process that polls for it can wait in vain. While a
// connection waits for a file it marks that (a shared lock on a byte of the
// file far beyond the bytes SQLite locks); before a write begins, the
// writer lets every other process that has marked the file go first (for
// at most the lock wait). One turn per operation, on the operation's file.
class LockTurn {
public:
    // `writing`: wait first while another process waits for the file (not
    // inside a transaction, whose locks the other may be waiting for).
    LockTurn(sqlite3 *db, const QString &path, bool writing);
    ~LockTurn();
    LockTurn(const LockTurn &) = delete;
    LockTurn &operator=(const LockTurn &) = delete;

    // From the busy handler: marks the current turn's file as waited for.
    static void markWaiting();

private:
    const QString &m_path;
    int m_marked = -1; // descriptor holding the mark
    LockTurn *m_previous;
};

// A double-quoted SQL identifier.
QString quoted(const char *name);
// The table (aliases aside) whose `name` (&TableDef::fileName or
// &TableDef::sqlTable) is `value`; false when none.
bool tableNamed(const char *TableDef::*name, const QString &value, TableId *id);
QString quoted(const QString &name);
// The table of an opened file manager as statements name it: schema-qualified
// for a data file, the table alone on the server.
QString tableName(const FileManager &file);

// The text recorded in a file for a layout: field names, types and widths.
// Two layouts with the same text store the same columns.
QString layoutText(const TableDef &def);

// Whether `field` is the text component of a case-insensitive key: such a
// field has a folded copy column that the key's index uses.
bool hasFoldColumn(const TableDef &def, int field);
QString foldColumn(const FieldDef &field);
// Whether the folded copy of `field` belongs to a unique key (then a record
// that only reserves a number stores a marker there instead of the fold).
bool foldIsUnique(const TableDef &def, int field);

// The folded copy of a text, as stored and compared.
inline QString fold(const QString &text) { return text.toCaseFolded(); }

// The column each component of `key` is compared on, in order.
QStringList keyColumns(const TableDef &def, int key);

// Statements that create an empty file for `def` in `schema`.
QStringList createStatements(const TableDef &def, const QString &schema);
// The statement that creates the table of `def` under `name` in `schema`.
QString createTableStatement(const TableDef &def, const QString &schema, const QString &name);
// The stored columns of `def` (fields, then folded copies), quoted and joined by commas.
QString columnList(const TableDef &def);
QString createIndexStatement(const TableDef &def, int key, const QString &schema);

// Whether a failed result means the file's contents are damaged.
inline bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Maps a failed SQLite result onto the store's error code and text.
StoreError errorFor(sqlite3 *db, int rc);
QString errorTextFor(sqlite3 *db, int rc);

// Runs one statement without results. Returns the SQLite result code.
int exec(sqlite3 *db, const QString &sql);

// Begins a transaction that holds the write lock of the file attached as
// `schema` from the start (waiting for it as long as the busy wait allows);
// other files of the connection are locked only when written.
int beginWrite(sqlite3 *db, const QString &schema);
// Takes the write lock of one more file inside a transaction begun with beginWrite.
int lockForWrite(sqlite3 *db, const QString &schema);

// Runs one query with text parameters, handing every result row to `row`.
// Returns SQLITE_DONE when all went well, else the failing result code.
int query(sqlite3 *db, const QString &sql, const QStringList &parameters,
          const std::function<void(sqlite3_stmt *)> &row);

// Resets a borrowed, cached statement when the scope ends.
class StatementReset {
public:
    explicit StatementReset(sqlite3_stmt *statement) : m_statement(statement) {}
    ~StatementReset()
    {
        if (m_statement)
            sqlite3_reset(m_statement);
    }
    StatementReset(const StatementReset &) = delete;
    StatementReset &operator=(const StatementReset &) = delete;

private:
    sqlite3_stmt *m_statement;
};

// Binds a text; the QString must outlive the statement's step.
inline int bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * 2), SQLITE_STATIC);
}

// Binds bytes; an empty array is an empty blob, never NULL.
inline int bindBlob(sqlite3_stmt *statement, int index, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return sqlite3_bind_zeroblob(statement, index, 0);
    return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
}

inline QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(statement, column)) : QString();
}

// Decodes a stored text (UTF-8, `size` bytes) into `target`, reusing its
// buffer when it is not shared.
inline void readText(const unsigned char *data, int size, QString &target)
{
    if (!data || size == 0) {
        target.resize(0);
        return;
    }
    unsigned char high = 0;
    for (int i = 0; i < size; ++i)
        high |= data[i];
    target.resize(size); // UTF-16 never needs more units than UTF-8 has bytes
    QChar *out = target.data();
    if (high < 0x80) {
        for (int i = 0; i < size; ++i) // ASCII: one unit per byte
            out[i] = QChar(char16_t(data[i]));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar *end = decoder.appendToBuffer(out, QByteArrayView(data, size));
    target.resize(end - out);
}

// Reads a text column into `target`, reusing its buffer when it is not shared.
inline void readText(sqlite3_stmt *statement, int column, QString &target)
{
    const auto *data = reinterpret_cast<const unsigned char *>(sqlite3_column_text(statement, column));
    readText(data, sqlite3_column_bytes(statement, column), target);
}

inline QByteArray columnBlob(sqlite3_stmt *statement, int column)
{
    const void *data = sqlite3_column_blob(statement, column);
    return data ? QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(statement, column)) : QByteArray();
}

} // namespace trelvane::store
