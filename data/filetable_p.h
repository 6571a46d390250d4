#pragma once
// The row operations of one table kept in a data file (SQLite), attached to
// the connection of its window context. Opening checks the file against its
// layout (anything the program did not make counts as another layout) and
// brings files of an earlier build to positions that are never given twice;
// prepared statements are kept per table; blobs of a megabyte and more are
// written into the file's pages piece by piece. Internal to the store.

#include "data/store_p.h"
#include "data/tablebackend_p.h"

#include <unordered_map>
#include <vector>

namespace trelvane {
class DataContext;
struct FileState;
} // namespace trelvane

namespace trelvane::store {

class FileTable final : public TableBackend {
public:
    // `def` and `context` must outlive the table.
    FileTable(DataContext &context, const TableDef &def);
    ~FileTable() override;
    FileTable(const FileTable &) = delete;
    FileTable &operator=(const FileTable &) = delete;

    StoreError open(bool write, int lockWaitMs, QString *text) override;
    StoreError validate(QString *text) override;
    StoreError create(QString *text) override;
    StoreError rebuildKeys(QString *text) override;
    bool mayHoldEarlierLayout() const override { return true; }

    int readKey(int key, Record &record) override;
    int readPosition(qint64 position, Record &record) override;
    int readBlob(qint64 position, int field, QByteArray &bytes) override;
    int scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit) override;
    int count(const ScanOptions &options, qint64 *rows) override;
    int scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                          const FileManager::NumberTextVisit &visit) override;

    int insertNumbered(const Record &record, bool reserving, qint64 *position, qint32 *number,
                       const Owner *owner) override;
    int insertPlain(const Record &record, qint64 *position, const Owner *owner) override;
    int updateRow(const Record &record, qint64 position, bool *found, const Owner *owner) override;
    int deleteRow(qint64 position, bool *found) override;
    bool keyTaken(int key, const Record &record, qint64 ownPosition) override;

    FileManager::ChangeStamp changeStamp() override;
    bool inTransaction() const override;
    QString errorText(int rc) const override;

private:
    struct Outcome;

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
    static quint32 statementCode(StatementKind kind, int key = -1, quint32 flags = 0)
    {
        return (quint32(kind) << 24) | (quint32(key + 1) << 16) | flags;
    }

    sqlite3 *database() const;
    FileState &fileState() const; // the file as the context's connection sees it
    QString table() const;        // the table as SQL: "schema"."name"
    // The open, checks and creation with their outcome (which tells more
    // than the store's error: whether positions must be kept).
    Outcome attachChecked(bool write, int lockWaitMs);
    Outcome check();
    Outcome keepPositions();
    Outcome createFile();

    sqlite3_stmt *cached(quint32 code) const;
    bool isCached(sqlite3_stmt *statement) const;
    // Prepares `sql`, kept under `code` unless 0. Null when it fails (the
    // failure's code in m_prepareFailure).
    sqlite3_stmt *prepare(quint32 code, const QString &sql);
    sqlite3_stmt *scanStatement(bool counting, const ScanOptions &options);
    int bindScan(sqlite3_stmt *statement, const ScanOptions &options, std::vector<QString> &texts) const;
    // Returns the first bind that failed (SQLITE_OK when all were bound).
    int bindRecord(sqlite3_stmt *statement, const Record &record, std::vector<QString> &folds, bool reserving) const;
    void readRow(sqlite3_stmt *statement, Record &record, bool withBlobs) const;
    int writeBlobsApart(const Record &record, qint64 position);
    // SQLITE_OK when the owner exists, kOwnerMissing when not, else the failure.
    int ownerExists(const Owner &owner);

    DataContext &m_context;
    const TableDef &m_def;
    const QString m_layout;
    mutable FileState *m_file = nullptr;
    std::unordered_map<quint32, sqlite3_stmt *> m_statements;
    int m_prepareFailure = SQLITE_OK;
};

} // namespace trelvane::store
