#pragma once
// One data file opened by a connection of its own, outside any window
// context and without messages: the conversion reads the old file through
// it and writes the new one. Failures come back as the store's error codes
// with the store's texts.

#include "data/filemanager.h"
#include "data/tables.h"

#include <QString>
#include <QVariant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace trelvane {

class LayoutFile {
public:
    // `def` (the layout the file is written in) must outlive the object.
    explicit LayoutFile(const TableDef &def);
    ~LayoutFile(); // rolls back what is not committed and closes
    LayoutFile(const LayoutFile &) = delete;
    LayoutFile &operator=(const LayoutFile &) = delete;

    // Creates an empty file at `path` in the layout, with the statements the
    // store makes a missing file with, and leaves it open. Fails when a
    // database is already there. `Durable::Later`: a file nobody relies on
    // before it is synced as a whole (or at all) is not synced here, and its
    // commits do not wait for the disk.
    enum class Durable { Now, Later };
    StoreError create(const QString &path, Durable durable = Durable::Now);
    // Opens an existing file for reading and writing (no layout check).
    StoreError open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Transactions: `Read` lets others read but not write while it lasts,
    // `Write` begins writing (others may still read), `Exclusive` keeps every
    // other connection out. Waits at most `waitMs` for other connections.
    enum class Lock { Read, Write, Exclusive };
    StoreError begin(Lock lock, int waitMs);
    StoreError commit();
    void rollback();
    bool inTransaction() const;

    // Recreates every key of the layout.
    StoreError rebuildKeys();

    // Number of records; -1 on failure.
    qint64 count();
    // Reads the next record in file order into `values` (one per field).
    // Returns false at the end or on failure (then error() is set).
    bool next(std::vector<QVariant> &values);
    // Makes next() go on from the record at `position` (its row id) on.
    void resumeAt(qint64 position);
    // Adds a record (one value per field).
    StoreError add(const std::vector<QVariant> &values);

    StoreError error() const { return m_error; }
    QString errorText() const { return m_errorText; }
    QString path() const { return m_path; }
    // The file's connection, for statements of the caller's own.
    sqlite3 *handle() const { return m_db; }

private:
    StoreError fail(int rc);
    StoreError connect(const QString &path, const char *mode);
    sqlite3_stmt *prepare(const QString &sql);

    const TableDef &m_def;
    QString m_path;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_reader = nullptr;
    sqlite3_stmt *m_writer = nullptr;
    qint64 m_resume = 0;
    bool m_resuming = false;
    StoreError m_error = StoreError::None;
    QString m_errorText;
};

} // namespace trelvane
