#pragma once
// The row operations of one table, as the file manager asks them of where
// the table is kept: a data file (FileTable) or a database server
// (ServerTable). A backend only runs statements; what the store decides
// (messages, reservations, numbering retries, naming a duplicated key,
// refusing damaged files, error codes) is the file manager's.
//
// Results are SQLite's result codes for either backend, so that the file
// manager tells duplicates, lock waits, damage and lost connections apart
// once: SQLITE_ROW / SQLITE_DONE for a read that found / did not find its
// row, SQLITE_OK for a write done, anything else a failure whose text
// errorText() gives. Internal to the store.

#include "data/filemanager.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace trelvane::store {

// The record a new record belongs to (its person, or its picture): a value
// of the new record that `column` of `table` must hold in some row.
struct Owner {
    QString table;  // as SQL: schema-qualified for a data file
    QString column; // quoted
    qint64 value = 0;
};

class TableBackend {
public:
    virtual ~TableBackend() = default;

    // insertNumbered's answer when the table's numbers are used up.
    static constexpr int kNumbersUsedUp = -1;
    // An insert's answer when its owner does not exist: nothing was written.
    static constexpr int kOwnerMissing = -2;

    // Opening. Each answers None when done, else the store's error with its
    // text in `text`.

    // Makes the table part of the context's connection and checks it against
    // its layout. FileNotFound when it does not exist yet; KeysMustBeRebuilt
    // when a key is missing or damaged; AccessDenied when `write` is asked
    // and this user may not write. `lockWaitMs`: how long to wait for
    // another program's lock while opening. On failure the table is not
    // part of the connection.
    virtual StoreError open(bool write, int lockWaitMs, QString *text) = 0;
    // Checks the table, already part of the connection, against the layout
    // (another layout of the same table opened it).
    virtual StoreError validate(QString *text) = 0;
    // Creates the table with its keys, unless another program did so first.
    // It is not left part of the connection.
    virtual StoreError create(QString *text) = 0;
    // Builds the table's keys anew. It is not left part of the connection.
    virtual StoreError rebuildKeys(QString *text) = 0;
    // Whether the table may still be kept in the layout of an earlier build
    // (then the layout upgrade checks it before its first use).
    virtual bool mayHoldEarlierLayout() const = 0;

    // Reading (the table is open).

    // The first record in key order whose `key` components equal `record`'s,
    // into `record`.
    virtual int readKey(int key, Record &record) = 0;
    virtual int readPosition(qint64 position, Record &record) = 0;
    // Blob `field` of the record at `position` alone (SQLITE_ROW / SQLITE_DONE).
    virtual int readBlob(qint64 position, int field, QByteArray &bytes) = 0;
    // Visits the rows in order until `visit` answers false: SQLITE_DONE when
    // done or stopped.
    virtual int scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit) = 0;
    // FileManager::scanNumberAndText: SQLITE_DONE when done or stopped.
    virtual int scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                                  const FileManager::NumberTextVisit &visit) = 0;
    // SQLITE_ROW with the number of rows the options select (their limit
    // aside: the caller caps it).
    virtual int count(const ScanOptions &options, qint64 *rows) = 0;

    // Writing: SQLITE_OK when done.
    //
    // An insert given an `owner` (not null) writes only while the owner
    // exists: the check and the write are one transaction, whose write lock
    // on this table is taken before the owner is read, so a cascade that
    // deletes the owner either sees the new record or comes first and makes
    // the insert answer kOwnerMissing.

    // Adds `record` under the next automatic number (found and stored in one
    // step, so no other connection takes it in between), giving its
    // position and number; kNumbersUsedUp past the highest number. A
    // `reserving` record keeps its unique texts free.
    virtual int insertNumbered(const Record &record, bool reserving, qint64 *position, qint32 *number,
                               const Owner *owner) = 0;
    virtual int insertPlain(const Record &record, qint64 *position, const Owner *owner) = 0;
    // `found`: whether a record was at `position`. With an `owner`: the
    // rewrite of a reserved record that makes it the inserted one.
    virtual int updateRow(const Record &record, qint64 position, bool *found, const Owner *owner) = 0;
    virtual int deleteRow(qint64 position, bool *found) = 0;
    // Whether another record than `ownPosition` holds `record`'s values of `key`.
    virtual bool keyTaken(int key, const Record &record, qint64 ownPosition) = 0;
    // The reserved record at `position` is no longer held for an insert (it
    // was finished or removed): a backend that marks its reservations where
    // a later start looks for abandoned ones takes the mark away. The data
    // files keep their marks apart from the store.
    virtual void forgetReservation(qint64 /*position*/) {}

    // A stamp that differs whenever the table may have changed since it was
    // taken (invalid when it cannot be read). The table is open.
    virtual FileManager::ChangeStamp changeStamp() = 0;
    // Whether a transaction of the context's connection is open.
    virtual bool inTransaction() const = 0;
    // The text of the failure `rc` an operation of this backend just answered.
    virtual QString errorText(int rc) const = 0;
    // After a failure: whether a database server is out of reach (the
    // connection broke, or the wait for its answer was given up); nothing is
    // known to be wrong with the table then, and the next work connects again.
    enum class Reach { Fine, Lost, GaveUp };
    virtual Reach reach() const { return Reach::Fine; }
};

} // namespace trelvane::store
