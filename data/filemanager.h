#pragma once
// The file manager of one table or alias in one window context: lazy open,
// create-when-missing, the open attempts and their messages, automatic
// numbering with a reserved record, fetch, scan in key order, insert, update
// and cancel. Failures of the store are reported through the error manager
// with the store's worded messages; callers get a status value.

#include "data/record.h"
#include "data/tables.h"
#include "base/errormanager.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trelvane {

namespace store {
class TableBackend;
struct Owner;
}

class DataContext;

enum class StoreStatus {
    Ok,
    NotFound,   // no such record
    Duplicate,  // a unique key would hold a value twice (already reported)
    Cancelled,  // the user declined (a confirmation answered No)
    Failed,     // any other failure (already reported unless the call says otherwise)
    Changed,    // the record was changed elsewhere since it was read (not reported: the caller tells the user)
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
    // `def` must outlive the manager, and the manager must go before `context`.
    FileManager(DataContext &context, const TableDef &def);
    ~FileManager();
    FileManager(const FileManager &) = delete;
    FileManager &operator=(const FileManager &) = delete;

    const TableDef &def() const { return m_def; }
    DataContext &context() const { return m_context; }
    Record &buffer() { return m_buffer; }
    const Record &buffer() const { return m_buffer; }

    // Registers / releases a use of the table in this context. With lazy open
    // the file itself is opened by the first record operation; it stays part
    // of the context's connection until the context goes.
    void open();
    void close();
    int useCount() const { return m_useCount; }
    bool isOpened() const { return m_opened; }   // physically open
    bool isReadOnly() const { return m_readOnly; }

    // Opens the file now (the open attempts with their messages). Returns
    // false when the table could not be opened (after a non-fatal message).
    bool ensureOpened();

    // Reads the record whose key components equal the buffer's values (the
    // first in key order for keys with duplicates). When it fails the buffer
    // is cleared. tryFetch leaves the buffer unchanged when not found.
    StoreStatus fetch(int key);
    StoreStatus tryFetch(int key);
    // Reads the record at a position into the buffer.
    StoreStatus fetchPosition(qint64 position);

    // Reads blob `field` of the record at `position` into `bytes` and nothing
    // else of the row, without touching the buffer (rows are listed without
    // their blobs; a thumbnail is read without the picture). NotFound (bytes
    // emptied) when there is no such record.
    StoreStatus readBlob(qint64 position, int field, QByteArray &bytes);

    // Reads rows in order without touching the buffer. `visit` gets a scratch
    // record (reused between rows) and returns false to stop. It may use the
    // store meanwhile, but should not count on seeing its own writes to rows
    // it has not reached: on a server the next rows are read while it visits.
    StoreStatus scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit);
    qint64 count(const ScanOptions &options = {});

    // Reads, in file order, the position, the number field `numberField`
    // and the text field `textField` of every row after `afterPosition`
    // (0 or less: from the first row) and nothing else, without touching the buffer.
    // `visit` gets the text as UTF-8 bytes, valid only until it returns, and
    // answers false to stop. For long reads of two columns: no record and no
    // string per row.
    using NumberTextVisit = std::function<bool(qint64 position, qint32 number, QByteArrayView utf8)>;
    StoreStatus scanNumberAndText(int numberField, int textField, qint64 afterPosition, const NumberTextVisit &visit);

    // Clears the buffer, primes fields (Events: today's date) and reserves the
    // next automatic number by adding a record holding it.
    StoreStatus primeForInsert();
    // Writes the buffer as a new record (rewriting the reserved record when a
    // number was reserved). Duplicates are reported with "Duplicate Key Error".
    // A picture, note, event, pin or relationship whose person, or an
    // annotation whose picture, does not exist is refused with "Record
    // Insert Error" and nothing is written (checked in the insert's own
    // transaction; a reservation stays for cancelInsert).
    StoreStatus insert();
    // Rewrites the record at buffer().position() with the buffer.
    StoreStatus update();
    // Deletes the reserved record of an abandoned insert.
    StoreStatus cancelInsert();
    bool hasReservation() const { return m_reservedPosition != 0; }
    // Removes the record at `position` when it is still the reserved record
    // of an insert (nothing but its automatic number filled in): for the
    // records left by a program copy that ended with an insert open. Ok when
    // removed, NotFound when there is no such record or it was completed
    // (kept), Failed when the file cannot be read or written (not reported).
    StoreStatus removeReservedRecord(qint64 position);

    // Deletes the record at buffer().position() without cascade or transaction
    // (the relation manager calls this inside its transaction). Reports
    // nothing: the caller words the failure (lastError/lastErrorText).
    StoreStatus deleteCurrent();

    // Opens the file without any message and without creating it, and closes
    // it again unless it was already open in this context: the answer of a
    // trial open (None when the file opens with this layout). For the layout
    // upgrade, which may construct a manager over a TableDef of its own.
    // With `write` false the file is opened for reading only, so a folder
    // this user may not write to still gives the layout's answer.
    StoreError probe(bool write = true);

    // Whether a read found the file damaged in this context; nothing is
    // written into such a file any more (writes fail with the usual messages).
    bool isDamaged() const;

    // Last store error of this manager (code, text).
    StoreError lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastErrorText; }

    // Schema name of the attached file inside the context's connection.
    QString schema() const;

    // A stamp that differs whenever the file may have changed since it was
    // taken: a commit by another context or process, or any write through
    // this context. Invalid when the file is not open.
    struct ChangeStamp {
        qint64 fileVersion = -1;    // the file as other connections last committed it
        qint64 contextChanges = -1; // writes through this context's connection
        bool isValid() const { return fileVersion >= 0; }
        bool operator==(const ChangeStamp &) const = default;
    };
    ChangeStamp changeStamp();

private:
    friend class RelationManager;
    friend class DataContext;
    struct Impl;

    struct OpenOutcome;

    void setUp();
    // insert() and update() without telling the store's hooks.
    StoreStatus insertBuffer();
    StoreStatus updateBuffer();
    void setError(StoreError error, const QString &text);
    OpenOutcome physicalOpen(bool write, int busyWaitMs);
    OpenOutcome validate();
    OpenOutcome create();
    OpenOutcome rebuildKeys();
    StoreStatus reserveNumber();
    // Asks "Auto Increment Error" for a failed numbering; Ok when Yes.
    StoreStatus numberingFailed(int rc, bool nameKey);
    StoreStatus reportWriteFailure(int rc, qint64 ownPosition, bool inserting);
    void dropReservation();
    // Tells where a later start looks for them that this copy holds (or no
    // longer holds) the reserved record at `position`.
    void markReserved(qint64 position, bool held);
    // The owner the buffer's record names, when its table has one (opened
    // first); `failed` when the owner's table could not be opened (reported).
    std::optional<store::Owner> ownerOfBuffer(bool *failed);
    // Reports "Record Insert Error" for a record whose owner does not exist.
    StoreStatus ownerMissing();
    // Where the table is kept (a data file or the database server).
    store::TableBackend &backend() const;
    // The store's error code and text for a failed result of the backend.
    StoreError errorOf(int rc) const;
    QString errorTextOf(int rc) const;
    StoreStatus readByKey(int key, bool clearWhenMissing);
    QString duplicatedKey(const Record &record, qint64 ownPosition);
    void messageFor(int rc, Msg message);
    // Reports a failed read ("File Access Error", once per context for a
    // damaged file, which is then written no more); returns Failed.
    StoreStatus readFailed(int rc);
    // When the file is known damaged: sets the error, shows `message` and
    // returns true (Msg::ConfirmCancel: shows nothing).
    bool refuseDamaged(Msg message);
    // Removes reservations whose removal failed before.
    void removeLeftReservations();

    DataContext &m_context;
    const TableDef &m_def;
    Record m_buffer;
    int m_useCount = 0;
    bool m_setUp = false;
    bool m_opened = false;
    bool m_readOnly = false;
    qint64 m_reservedPosition = 0;
    std::vector<qint64> m_leftReservations; // reserved records still to be removed
    StoreError m_lastError = StoreError::None;
    QString m_lastErrorText;
    std::unique_ptr<Impl> m_impl;
};

} // namespace trelvane
