#pragma once
// The file manager of one table or alias in one window context: lazy open,
// create-when-missing, the open attempts and their messages, automatic
// numbering with a reserved record, fetch, scan in key order, insert, update
// and cancel. Failures of the store are reported through the error manager
// with the store's worded messages; callers get a status value.

#include "data/record.h"
#include "data/tables.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

struct sqlite3;

namespace trelvane {

class DataContext;

enum class StoreStatus {
    Ok,
    NotFound,   // no such record
    Duplicate,  // a unique key would hold a value twice (already reported)
    Cancelled,  // the user declined (a confirmation answered No)
    Failed,     // any other failure (already reported unless the call says otherwise)
};

// The store's error codes the program tells apart.
enum class StoreError {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,
    InvalidFile = 36,
    InvalidKeyLength = 38,
    KeysMustBeRebuilt = 46,
    LayoutDiffers = 47,
    MemoMissing = 73,
    FileSystem = 90,
};

struct ScanOptions {
    int key = -1;                  // key to read in the order of; -1: file order (record position)
    std::optional<QVariant> range; // only rows whose first key component equals this value
    bool reverse = false;          // descending order
    int limit = -1;                // at most this many rows; -1: all
    // Start after this row of the same order (uses its key values and position);
    // null: from the first row.
    const Record *after = nullptr;
    bool withBlobs = false;        // read BLOB fields too (memos are always read)
};

class FileManager {
public:
    FileManager(DataContext &context, const TableDef &def);
    ~FileManager();
    FileManager(const FileManager &) = delete;
    FileManager &operator=(const FileManager &) = delete;

    const TableDef &def() const { return m_def; }
    Record &buffer() { return m_buffer; }
    const Record &buffer() const { return m_buffer; }

    // Registers / releases a use of the table in this context. With lazy open
    // the file itself is opened by the first record operation.
    void open();
    void close();
    int useCount() const { return m_useCount; }
    bool isOpened() const { return m_opened; }   // physically open
    bool isReadOnly() const { return m_readOnly; }

    // Opens the file now (the open attempts with their messages). Returns
    // false when the table could not be opened (after a non-fatal message).
    bool ensureOpened();

    // Reads the record whose key components equal the buffer's values (the
    // first in key order for keys with duplicates). On NotFound the buffer is
    // cleared. tryFetch leaves the buffer unchanged when not found.
    StoreStatus fetch(int key);
    StoreStatus tryFetch(int key);
    // Reads the record at a position into the buffer.
    StoreStatus fetchPosition(qint64 position);

    // Reads rows in order without touching the buffer. `visit` gets a scratch
    // record (reused between rows) and returns false to stop.
    StoreStatus scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit);
    qint64 count(const ScanOptions &options = {});

    // Clears the buffer, primes fields (Events: today's date) and reserves the
    // next automatic number by adding a record holding it.
    StoreStatus primeForInsert();
    // Writes the buffer as a new record (rewriting the reserved record when a
    // number was reserved). Duplicates are reported with "Duplicate Key Error".
    StoreStatus insert();
    // Rewrites the record at buffer().position() with the buffer.
    StoreStatus update();
    // Deletes the reserved record of an abandoned insert.
    StoreStatus cancelInsert();
    bool hasReservation() const { return m_reservedPosition != 0; }

    // Deletes the record at buffer().position() without cascade or transaction
    // (the relation manager calls this inside its transaction).
    StoreStatus deleteCurrent();

    // Last store error of this manager (code, text).
    StoreError lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastErrorText; }

    // Schema name of the attached file inside the context's connection.
    QString schema() const;

private:
    friend class RelationManager;
    friend class DataContext;
    struct Impl;

    DataContext &m_context;
    const TableDef &m_def;
    Record m_buffer;
    int m_useCount = 0;
    bool m_setUp = false;
    bool m_opened = false;
    bool m_readOnly = false;
    qint64 m_reservedPosition = 0;
    StoreError m_lastError = StoreError::None;
    QString m_lastErrorText;
};

} // namespace trelvane
